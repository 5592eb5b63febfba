/*
 * Turns one comma-separated metering reply first into numbers and then into panel texts.
 * meterQuantities scales the raw fields to primary units, decodeMeterSample bundles the result
 * with the reply, its inputs and the lamp states, and DecodeMeterData only formats such a sample.
 * Values and lamps are decoded independently, so a blanked reply can still carry lamp states and a
 * reply with unusable status words can still carry values. Nothing is remembered between calls:
 * each result depends on the arguments alone.
 */
#include "meterdata.h"

#include "settings/numbers.h"
#include "settings/settingstext.h"
#include "settings/textutil.h"

#include <QLocale>
#include <cmath>

namespace kx7 {
namespace {

// Raw counts per volt or amp before the PT or CT ratio is applied: a raw 263 at PT ratio 1 is 263
// / 2.1954561 = 119.8 V, shown as "120 V".
constexpr double kVoltDivisor = 2.1954561;
constexpr double kTocAmpDivisor = 187.74822;
constexpr double kNgfAmpDivisor = 265.0153;
constexpr double kPi = 3.14159; // the relay's own constant, kept so values match its display
const double kRoot3 = std::sqrt(3.0);

// Field numbers count from 0, after the text up to "=" is dropped.
constexpr int kBlankingField = 12;
constexpr int kTimingField = 13;
constexpr int kTripField = 14;

// Lamp columns by bit; bit 3 carries the build's element-5 caption.
const char* const kLampCaptions[kLampCount] = {"REC", "REV", "PB", nullptr, "UF2",
                                               "UF1", "OF",  "UV", "OV"};

QString fixed(double value, int decimals) {
    return fixedText(value, decimals);
}

// The K band takes 999999 itself, which would otherwise show nothing.
QString scaled(double value, int decimalsBelowThousand) {
    // The band is picked by magnitude, so -1500 gives "-1.5 K", and before rounding, so 999.6
    // without decimals gives "1000 " and not "1.0 K".
    const double a = std::fabs(value);
    if (!std::isfinite(a))
        return QStringLiteral("0 ");
    if (a < 1000)
        return fixed(value, decimalsBelowThousand) + u' ';
    if (a <= 999999)
        return fixed(value / 1000, 1) + QStringLiteral(" K");
    return fixed(value / 1000000, 1) + QStringLiteral(" M");
}

double field(const QString& fields, int n) {
    return FieldNumber(NthField(fields, u',', n));
}

// A status word as a 16-bit whole number: the whole field must be a number (blanks and the
// reply's closing CR aside); an empty field or other text fails.
std::optional<int> statusWord(const QString& fields, int n) {
    const QString text = NthField(fields, u',', n).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The C locale keeps the period as decimal point whatever the user's system is set to.
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? toInteger16(value) : std::nullopt;
}

std::array<bool, kLampCount> lampsOf(int word) {
    const unsigned bits = unsigned(word) & 0xFFFFu; // a negative word is its 16 bits
    std::array<bool, kLampCount> lit{};
    // A word of 5 lights bits 0 and 2, REC and PB; bits above 8 have no lamp and are ignored.
    for (int i = 0; i < kLampCount; ++i)
        lit[std::size_t(i)] = ((bits >> i) & 1u) != 0;
    return lit;
}

} // namespace

QString meterFields(const QString& reply) {
    const qsizetype eq = reply.indexOf(u'=');
    return eq < 0 ? reply : reply.mid(eq + 1);
}

int ratioOfCaption(const QString& caption) {
    return integerOfField(caption).value_or(0);
}

bool isMeterReading(const QString& reply) {
    // Thirteen fields have twelve commas between them. Only the commas are counted, so empty
    // fields pass.
    return meterFields(reply).count(u',') >= kMeterReadingFields - 1;
}

QString FormatMeterValue(double value) {
    return scaled(value, 0);
}

QString FormatCurrentValue(double value) {
    return scaled(value, 2);
}

std::optional<StatusLamps> UpdateStatusLamps(const QString& reply) {
    const QString fields = meterFields(reply);
    const auto timing = statusWord(fields, kTimingField);
    const auto trip = statusWord(fields, kTripField);
    // One unusable word discards both, so the two lamp rows always come from the same complete
    // reply.
    if (!timing || !trip)
        return std::nullopt;
    return StatusLamps{lampsOf(*timing), lampsOf(*trip)};
}

MeterQuantities meterQuantities(const Variant& variant, const QString& reply,
                                const MeterInputs& inputs) {
    MeterQuantities q;
    const QString fields = meterFields(reply);
    q.timingWord = statusWord(fields, kTimingField);
    q.tripWord = statusWord(fields, kTripField);
    q.ptRatio = inputs.ptRatio;
    q.ctRatio = inputs.ctRatio;
    // The status words and ratios are filled in before this return, so a blanked reply still
    // reports them while every entry of values stays empty.
    if (FieldNumber(trimBlanks(NthField(fields, u',', kBlankingField))) != 0) {
        q.blanked = true;
        return q;
    }
    const auto set = [&q](Quantity quantity, double value) {
        q.values[std::size_t(quantity)] = value;
    };
    const auto volts = [&](int n) { return field(fields, n) / kVoltDivisor * q.ptRatio; };
    set(Quantity::VoltsAB, volts(0));
    // Left unset rather than set to 0, so that callers can tell "not measured" from a measured
    // zero.
    if (!inputs.singlePhase) {
        set(Quantity::VoltsBC, volts(1));
        set(Quantity::VoltsCA, volts(2));
    }
    set(Quantity::VoltsBus, volts(3));

    const double base = variant.isToc() ? kTocAmpDivisor : kNgfAmpDivisor;
    // A 1 A CT makes the divisor five times larger: on the overcurrent build a raw 939 at CT ratio
    // 1 is 5.00 A with a 5 A CT and 1.00 A with a 1 A CT.
    const double divisor = inputs.ctRating == 1 ? base * 5 : base;
    const auto amps = [&](int n) { return field(fields, n) / divisor * q.ctRatio; };
    if (variant.isToc()) {
        set(Quantity::Current1, amps(5));  // Phase A
        set(Quantity::Current2, amps(4));  // Phase B
        set(Quantity::Current3, amps(11)); // Phase C
    } else {
        set(Quantity::Current1, amps(4)); // Phase B
        set(Quantity::Current2, amps(5)); // Ground
    }

    // The field holds tenths of a degree and the trigonometric functions want radians: 300 is 30
    // degrees, or 0.5236.
    const double angle = field(fields, 8) * 0.1 * kPi / 180;
    // Field 4 is the phase B current in both builds, so the power formula needs no case for the
    // variant. With 120 V, 5 A and 30 degrees it gives 1039 VA, 900 W and -520 VAR.
    const double va = volts(0) * amps(4) * kRoot3;
    set(Quantity::VA, va);
    set(Quantity::Watts, std::cos(angle) * va);
    set(Quantity::Vars, -std::sin(angle) * va);
    q.cosAngle = std::cos(angle);
    // A positive sine means leading: 30 degrees leads and 330 degrees lags, as does exactly 0.
    // Vars take the opposite sign, so they are negative when leading.
    q.leading = std::sin(angle) > 0;
    set(Quantity::PowerFactor, q.leading ? -q.cosAngle : q.cosAngle);
    set(Quantity::GeneratorHz, field(fields, 6) * 0.01);
    set(Quantity::BusHz, field(fields, 7) * 0.01);
    return q;
}

MeterSample decodeMeterSample(const Variant& variant, const QString& reply,
                              const MeterInputs& inputs, const QDateTime& time) {
    // Initialised by position: the order here must follow the members of MeterSample.
    return {time, reply, inputs, meterQuantities(variant, reply, inputs), UpdateStatusLamps(reply)};
}

MeterDisplay DecodeMeterData(const Variant& variant, const QString& reply,
                             const MeterInputs& inputs) {
    // The time stays at its default, an invalid QDateTime, which the formatting never reads.
    return DecodeMeterData(decodeMeterSample(variant, reply, inputs));
}

MeterDisplay DecodeMeterData(const MeterSample& sample) {
    MeterDisplay display;
    // Labels not written below keep this plain "0" without a unit: all of them when blanked, 1 and
    // 2 with single-phase sensing, and 12 when there is no third current.
    display.labels.fill(QStringLiteral("0"));
    // Copied before the blanking check, so the lamps follow the relay even while the values are
    // greyed.
    display.lamps = sample.lamps;
    const MeterQuantities& q = sample.quantities;
    const MeterInputs& inputs = sample.inputs;
    if (q.blanked) {
        display.valuesEnabled = false;
        return display;
    }
    const auto value = [&q](Quantity quantity) { return q[quantity].value_or(0); };
    const auto voltText = [](double v) { return FormatMeterValue(v) + u'V'; };
    const auto ampText = [](double a) { return FormatCurrentValue(a) + u'A'; };
    display.labels[0] = voltText(value(Quantity::VoltsAB));
    display.phasesBCEnabled = !inputs.singlePhase;
    if (!inputs.singlePhase) {
        display.labels[1] = voltText(value(Quantity::VoltsBC));
        display.labels[2] = voltText(value(Quantity::VoltsCA));
    }
    display.labels[3] = voltText(value(Quantity::VoltsBus));
    // The first current row: OC phase A, NGF phase B; the second: OC phase B, NGF ground.
    display.labels[4] = ampText(value(Quantity::Current1));
    display.labels[5] = ampText(value(Quantity::Current2));
    if (q[Quantity::Current3]) // only the overcurrent build measures phase C
        display.labels[12] = ampText(value(Quantity::Current3));

    display.labels[9] = FormatMeterValue(value(Quantity::VA)) + QStringLiteral("VA");
    display.labels[10] = FormatMeterValue(value(Quantity::Watts)) + u'W';
    display.labels[11] = FormatMeterValue(value(Quantity::Vars)) + QStringLiteral("VAR");
    // Uses cosAngle and not Quantity::PowerFactor, whose minus sign already stands for leading: at
    // 30 degrees the panel shows "0.87 LEAD" while the quantity is -0.87.
    display.labels[8] =
        fixed(q.cosAngle, 2) + (q.leading ? QStringLiteral(" LEAD") : QStringLiteral(" LAG"));
    display.labels[6] = fixed(value(Quantity::GeneratorHz), 2) + QStringLiteral(" HZ");
    display.labels[7] = fixed(value(Quantity::BusHz), 2) + QStringLiteral(" HZ");
    return display;
}

std::vector<Quantity> quantitiesOf(const Variant& variant) {
    std::vector<Quantity> all;
    // Relies on the enumerators running from 0 without gaps and on BusHz staying last, since
    // kQuantityCount is derived from it.
    for (int i = 0; i < kQuantityCount; ++i) {
        if (variant.isToc() || Quantity(i) != Quantity::Current3)
            all.push_back(Quantity(i));
    }
    return all;
}

QString quantityName(const Variant& variant, Quantity quantity) {
    switch (quantity) {
    case Quantity::VoltsAB:
        return QStringLiteral("Phase A - B");
    case Quantity::VoltsBC:
        return QStringLiteral("Phase B - C");
    case Quantity::VoltsCA:
        return QStringLiteral("Phase C - A");
    case Quantity::VoltsBus:
        return QStringLiteral("Bus A - B");
    case Quantity::Current1:
        // The current names must stay in step with the fields that meterQuantities assigns to
        // Current1 and Current2 for each build.
        return variant.isToc() ? QStringLiteral("Phase A") : QStringLiteral("Phase B");
    case Quantity::Current2:
        return variant.isToc() ? QStringLiteral("Phase B") : QStringLiteral("Ground");
    case Quantity::Current3:
        return QStringLiteral("Phase C");
    case Quantity::VA:
        return QStringLiteral("VA");
    case Quantity::Watts:
        return QStringLiteral("Watts");
    case Quantity::Vars:
        return QStringLiteral("VAR");
    case Quantity::PowerFactor:
        return QStringLiteral("Power Factor");
    case Quantity::GeneratorHz:
        return QStringLiteral("Generator");
    case Quantity::BusHz:
        return QStringLiteral("Bus");
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new quantity lacks a name.
    return {};
}

QString quantityUnit(Quantity quantity) {
    switch (quantity) {
    case Quantity::VoltsAB:
    case Quantity::VoltsBC:
    case Quantity::VoltsCA:
    case Quantity::VoltsBus:
        return QStringLiteral("V");
    case Quantity::Current1:
    case Quantity::Current2:
    case Quantity::Current3:
        return QStringLiteral("A");
    case Quantity::VA:
        return QStringLiteral("VA");
    case Quantity::Watts:
        return QStringLiteral("W");
    case Quantity::Vars:
        return QStringLiteral("VAR");
    case Quantity::PowerFactor:
        return {};
    case Quantity::GeneratorHz:
    case Quantity::BusHz:
        return QStringLiteral("Hz");
    }
    return {};
}

QString lampCaption(const Variant& variant, int bit) {
    // An out-of-range bit gets an empty caption here, before it could index the table.
    if (bit < 0 || bit >= kLampCount)
        return {};
    const char* caption = kLampCaptions[bit];
    return caption ? QString::fromLatin1(caption) : variant.lampLabel;
}

QString fixedText(double value, int decimals) {
    double rounded = roundToDecimals(value, decimals);
    // For example, -0.004 at two decimals rounds to negative zero, which compares equal to 0 but
    // would print as "-0.00".
    if (rounded == 0)
        rounded = 0; // drops the sign of -0
    return QString::number(rounded, 'f', decimals);
}

int ctRatingOf(const QString& configReply) {
    // The 0 for a missing or unusable field makes meterQuantities use the 5 A divisor, as only a
    // rating of exactly 1 selects the other.
    return integerOfField(NthField(configReply, u',', 1)).value_or(0);
}

} // namespace kx7
