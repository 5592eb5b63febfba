/*
 * Holds one row of limits, accepted keys and format for each numeric box and turns a box's text
 * into what it should show or whether it may stand. The rows are built once per build variant and
 * then only read. On entry, the bounds in force go to preparedText, which clamps silently. On
 * commit, committedText rounds without clamping and isValidText then judges the result, so an
 * out-of-range value is reported instead of being corrected. The order test on a trip/reset pair
 * comes last and compares the numbers of two texts.
 */
#include "entryrules.h"

#include "settings/elements.h"
#include "settings/numbers.h"

#include <algorithm>

namespace kx7 {
namespace {

constexpr auto D = KeySet::DigitKeys;
constexpr auto P = KeySet::DecimalKeys;

enum class Build { Both, Toc, Ngf };

// Builds one row; the chained calls add what only some rows have.
struct Row {
    // Sets what every row has. A row without chained calls keeps the defaults of FieldRule: no 1 A
    // pair, no ordering, no re-encoding, and 0 treated like any other number.
    Row(Build build, const char* box, int element, KeySet keys, int maxLength, double minimum,
        double maximum, const char* format)
        : build(build) {
        rule.box = QString::fromLatin1(box);
        rule.element = element;
        rule.keys = keys;
        rule.maxLength = maxLength;
        rule.bounds = {minimum, maximum};
        rule.format = QString::fromLatin1(format);
    }
    // The chained calls work on a temporary and return a reference to it, so the row must be used
    // up in the same expression. push_back does this by moving it into the vector before the
    // temporary dies.
    Row&& oneAmp(double minimum, double maximum) && {
        rule.oneAmp = Bounds{minimum, maximum};
        return std::move(*this);
    }
    // The trip box is stored by name and looked up by the controller. A name that matches no
    // attached box raises no error; the pair is then simply not compared.
    Row&& ordered(Ordering role, const char* tripBox) && {
        rule.ordering = role;
        rule.tripBox = QString::fromLatin1(tripBox);
        return std::move(*this);
    }
    Row&& reencoded() && {
        rule.reencode = true;
        return std::move(*this);
    }
    Row&& zeroDisables() && {
        rule.zeroDisables = true;
        return std::move(*this);
    }

    // Read only by rulesOf to pick rows; it does not travel on with the rule.
    Build build;
    FieldRule rule;
};

constexpr auto B = Build::Both;
constexpr auto Over = Ordering::Over;
constexpr auto Under = Ordering::Under;

// Box, element, keys, length, minimum, maximum (the 5 A pair where the CT rating matters),
// commit format; then the 1 A pair, the ordering role with the trip box, re-encoding.
std::vector<Row> allRows() {
    std::vector<Row> rows;
    rows.push_back(Row(B, "txtOVTripLevel", OV, D, 3, 70, 600, "##0").reencoded());
    rows.push_back(
        Row(B, "txtOVResetLevel", OV, D, 3, 70, 600, "##0").ordered(Over, "txtOVTripLevel"));
    rows.push_back(Row(B, "txtOVTimeDelay", OV, D, 2, 0, 20, "#0").reencoded());
    rows.push_back(Row(B, "txtUVTripLevel", UV, D, 3, 70, 600, "##0").reencoded());
    rows.push_back(
        Row(B, "txtUVResetLevel", UV, D, 3, 70, 600, "##0").ordered(Under, "txtUVTripLevel"));
    rows.push_back(Row(B, "txtUVTimeDelay", UV, D, 2, 0, 20, "#0").reencoded());
    rows.push_back(Row(B, "txtOFTripLevel", OF, P, 4, 35, 75, "#0.0"));
    rows.push_back(
        Row(B, "txtOFResetLevel", OF, P, 4, 35, 75, "#0.0").ordered(Over, "txtOFTripLevel"));
    rows.push_back(Row(B, "txtOFTimeDelay", OF, D, 2, 0, 20, "#0"));
    rows.push_back(Row(B, "txtUF1TripLevel", UF1, P, 4, 35, 75, "#0.0"));
    rows.push_back(
        Row(B, "txtUF1ResetLevel", UF1, P, 4, 35, 75, "#0.0").ordered(Under, "txtUF1TripLevel"));
    rows.push_back(Row(B, "txtUF1TimeDelay", UF1, D, 2, 0, 20, "#0"));
    rows.push_back(Row(B, "txtUF2TripLevel", UF2, P, 4, 35, 75, "#0.0"));
    rows.push_back(
        Row(B, "txtUF2ResetLevel", UF2, P, 4, 35, 75, "#0.0").ordered(Under, "txtUF2TripLevel"));
    rows.push_back(Row(B, "txtUF2TimeDelay", UF2, D, 2, 0, 20, "#0"));

    const Build T = Build::Toc;
    rows.push_back(Row(T, "txtTOCTripLevel", Element5, P, 4, 0.1, 9.99, "0.0#").oneAmp(0.02, 2));
    rows.push_back(Row(T, "txtTOCResetLevel", Element5, P, 4, 0.1, 9.99, "0.0#")
                       .oneAmp(0.02, 2)
                       .ordered(Over, "txtTOCTripLevel"));
    rows.push_back(Row(T, "txtTOCTimeDial", Element5, P, 3, 0, 9.9, "0.0"));
    rows.push_back(Row(T, "txtTOCTimeCurve", Element5, D, 2, 1, 17, "#0"));
    // The flag is needed because 0 lies below the minimum of 70: without it, entry would turn 0
    // into 70 and commit would refuse it.
    rows.push_back(Row(T, "txtTOCVoltRestraint", Element5, D, 3, 70, 600, "##0").zeroDisables());

    const Build N = Build::Ngf;
    rows.push_back(Row(N, "txtNGFTripLevel", Element5, P, 4, 0.2, 3, "0.0#").oneAmp(0.04, 0.6));
    rows.push_back(Row(N, "txtNGFResetLevel", Element5, P, 4, 0.2, 3, "0.0#")
                       .oneAmp(0.04, 0.6)
                       .ordered(Over, "txtNGFTripLevel"));
    rows.push_back(Row(N, "txtNGFTimeDelay", Element5, D, 1, 0, 2, "0.0"));

    rows.push_back(Row(B, "txtPHBALTripLevel", PHBAL, D, 3, 5, 100, "##0"));
    rows.push_back(Row(B, "txtPHBALResetLevel", PHBAL, D, 3, 5, 100, "##0")
                       .ordered(Over, "txtPHBALTripLevel"));
    rows.push_back(Row(B, "txtPHBALTimeDelay", PHBAL, D, 2, 0, 20, "#0"));
    rows.push_back(Row(B, "txtREVPWRTripLevel", REVPWR, D, 3, 50, 999, "##0"));
    rows.push_back(Row(B, "txtREVPWRResetLevel", REVPWR, D, 3, 50, 999, "##0")
                       .ordered(Over, "txtREVPWRTripLevel"));
    rows.push_back(Row(B, "txtREVPWRTimeDelay", REVPWR, D, 2, 0, 20, "#0"));
    rows.push_back(Row(B, "txtREACTITripLevel", REACTI, P, 4, 0.15, 2.5, "0.0#").oneAmp(0.03, 0.5));
    rows.push_back(Row(B, "txtREACTIResetLevel", REACTI, P, 4, 0.15, 2.5, "0.0#")
                       .oneAmp(0.03, 0.5)
                       .ordered(Over, "txtREACTITripLevel"));
    rows.push_back(Row(B, "txtREACTITimeDelay", REACTI, D, 2, 0, 20, "#0"));
    rows.push_back(Row(B, "txtSYNCDeltaVoltage", SYNC, D, 3, 1, 100, "##0"));
    rows.push_back(Row(B, "txtSYNCPhaseDelta", SYNC, D, 2, 2, 20, "#0"));
    rows.push_back(Row(B, "txtSYNCSlipFrequency", SYNC, P, 4, 0.1, 1, "0.0"));
    rows.push_back(Row(B, "txtSYNCTimeDelay", SYNC, P, 4, 0.2, 2, "0.0"));
    rows.push_back(Row(B, "txtDBUSVolts", DBUS, D, 3, 0, 200, "##0"));
    return rows;
}

// Keeps the shared rows and those of one build, in table order: 29 shared rows plus 5 make 34 for
// Toc, plus 3 make 32 for Ngf. Moving the rules out is fine because each call builds its own row
// list.
std::vector<FieldRule> rulesOf(Build build) {
    std::vector<FieldRule> rules;
    for (Row& row : allRows())
        if (row.build == Build::Both || row.build == build)
            rules.push_back(std::move(row.rule));
    return rules;
}

// Exact comparison, so a tiny non-zero value is not taken for 0.
bool isZero(double value) {
    return value == 0;
}

// Both preparation and commit end alike: 0 as "0", a value below 1 in fraction form.
QString normalised(const QString& text) {
    // Zero has to be tested first, since it is also below 1 and would otherwise get the fraction
    // form. From 1 upwards the text is returned exactly as it came in.
    const double value = numericValue(text);
    if (isZero(value))
        return QStringLiteral("0");
    if (value < 1)
        return fractionForm(value);
    return text;
}

} // namespace

const std::vector<FieldRule>& rangeTable(const Variant& variant) {
    // Both tables are built on the first call and live until the program ends, so references and
    // pointers to their rows stay valid.
    static const std::vector<FieldRule> toc = rulesOf(Build::Toc);
    static const std::vector<FieldRule> ngf = rulesOf(Build::Ngf);
    return variant.isToc() ? toc : ngf;
}

const FieldRule* findRule(const Variant& variant, QStringView box) {
    const auto& rules = rangeTable(variant);
    // The name must match exactly, including case. A box of the other build is not found:
    // txtNGFTripLevel gives nullptr in a Toc build.
    const auto it = std::find_if(rules.begin(), rules.end(),
                                 [box](const FieldRule& rule) { return rule.box == box; });
    return it == rules.end() ? nullptr : &*it;
}

// The ratio boxes take a decimal point although their formats keep no decimals: a fractional
// ratio is rounded on commit.
const FieldRule& ctRatioRule() {
    static const FieldRule rule = Row(B, "Text1", -1, P, 4, 1, 2000, "###0").rule;
    return rule;
}

const FieldRule& ptRatioRule() {
    static const FieldRule rule = Row(B, "Text1", -1, P, 3, 1, 100, "##0").rule;
    return rule;
}

const std::vector<GroupRule>& reencodingGroups() {
    static const std::vector<GroupRule> groups = {
        {QStringLiteral("opOVTripEnabled"), OV}, {QStringLiteral("opUVTripEnabled"), UV},
        {QStringLiteral("opCFGGVS"), CFG},       {QStringLiteral("opCFGCT"), CFG},
        {QStringLiteral("opCFGAutoReset"), CFG},
    };
    return groups;
}

Bounds boundsFor(const FieldRule& rule, const SettingsRecord& record) {
    // The option is read on every call, so callers should fetch the bounds afresh and not keep
    // them. For txtTOCTripLevel, 0.05 lies inside 0.02 to 2 at index 0 but below the 0.1 minimum
    // at any other index.
    if (rule.oneAmp && record.selectedIndex(QStringLiteral("opCFGCT")) == 0)
        return *rule.oneAmp;
    return rule.bounds;
}

bool isAcceptedKey(KeySet keys, char16_t key) {
    if (key == 8 || (key >= u'0' && key <= u'9'))
        return true;
    return keys == KeySet::DecimalKeys && key == u'.';
}

KeyVerdict keyVerdict(KeySet keys, int keyCode) {
    // The range test must precede the cast: code 0x10035 would be cut to 0x35, the digit 5, and be
    // accepted.
    if (keyCode >= 0 && keyCode <= 0xFFFF && isAcceptedKey(keys, char16_t(keyCode)))
        return KeyVerdict::Accept;
    return KeyVerdict::RejectWithBeep;
}

QString preparedText(const FieldRule& rule, Bounds bounds, const QString& text) {
    const double value = numericValue(text);
    if (rule.zeroDisables && isZero(value))
        return QStringLiteral("0");
    QString clamped = text;
    // Equality counts as outside here so that a bound is always shown in plain form. In
    // txtOVTripLevel, 650 becomes 600, while a text worth 250 passes through unchanged.
    if (value <= bounds.minimum)
        clamped = plainForm(bounds.minimum);
    else if (value >= bounds.maximum)
        clamped = plainForm(bounds.maximum);
    return normalised(clamped);
}

QString committedText(const FieldRule& rule, const QString& text) {
    // Rounding comes before the range test and can decide it: a ratio of 0.6 rounds to 1 and
    // passes the minimum of 1, while 0.4 rounds to 0 and is refused.
    const double rounded = roundToDecimals(numericValue(text), formatDecimals(rule.format));
    return normalised(plainForm(rounded));
}

bool isValidText(const FieldRule& rule, Bounds bounds, const QString& text) {
    const double value = numericValue(text);
    // For the voltage restraint this accepts 0 and 70 to 600, but not 1 to 69.
    if (rule.zeroDisables && isZero(value))
        return true;
    return value >= bounds.minimum && value <= bounds.maximum;
}

// Prints the bounds it is given, so the caller must pass the pair it tested with; otherwise a 1 A
// refusal could quote the 5 A limits.
QString rangeMessage(const Variant& variant, const FieldRule& rule, Bounds bounds) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = variant.rangeMessageFirstLine + crlf;
    text += QString(19, u' ') + QStringLiteral("Max Value: ") + u' ' + plainForm(bounds.maximum);
    text += crlf;
    text += QString(20, u' ') + QStringLiteral("Min Value: ") + u' ' + plainForm(bounds.minimum);
    if (rule.zeroDisables)
        text += u'\r' + QString(20, u' ') + QStringLiteral("or 0 to disable");
    return text;
}

OrderMessage orderMessage(Ordering role) {
    const QString indent(14, u' ');
    // The text asks for the box the controller corrects: the trip box for Under, the reset box for
    // any other role.
    if (role == Ordering::Under)
        return {QStringLiteral("Reset Level Error"),
                QStringLiteral("The TRIP level must be less than the RESET Level.\r\n") + indent +
                    QStringLiteral("Try and input the TRIP Level again.")};
    return {QStringLiteral("Trip Level Error"),
            QStringLiteral("The RESET level must be less than the TRIP Level.\r\n") + indent +
                QStringLiteral("Try and input the RESET Level again.")};
}

bool orderViolated(const QString& firstText, const QString& secondText) {
    // The caller chooses the order: trip then reset for Over, reset then trip for Under. With
    // Over, trip 250 and reset 260 is a violation, and the controller then writes 250 into the
    // reset box.
    return numericValue(secondText) > numericValue(firstText);
}

} // namespace kx7
