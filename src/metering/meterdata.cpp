#include "meterdata.h"

#include "settings/numbers.h"
#include "settings/settingstext.h"
#include "settings/textutil.h"

#include <QLocale>
#include <cmath>

namespace kx7 {
namespace {

constexpr double kVoltDivisor = 2.1954561;
constexpr double kTocAmpDivisor = 187.74822;
constexpr double kNgfAmpDivisor = 265.0153;
constexpr double kPi = 3.14159; // the relay's own constant, kept so values match its display
const double kRoot3 = std::sqrt(3.0);

constexpr int kBlankingField = 12;
constexpr int kTimingField = 13;
constexpr int kTripField = 14;

// Rounded half away from zero to `decimals` places, with a fixed count of decimals; -0 shows
// as 0.
QString fixed(double value, int decimals) {
    double rounded = roundToDecimals(value, decimals);
    if (rounded == 0)
        rounded = 0; // drops the sign of -0
    return QString::number(rounded, 'f', decimals);
}

// The K band takes 999999 itself, which would otherwise show nothing.
QString scaled(double value, int decimalsBelowThousand) {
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

// A ratio caption's leading number as a whole number; 0 when it is none.
int ratioOf(const QString& caption) {
    return integerOfField(caption).value_or(0);
}

// A status word as a 16-bit whole number: the whole field must be a number (blanks and the
// reply's closing CR aside); an empty field or other text fails.
std::optional<int> statusWord(const QString& fields, int n) {
    const QString text = NthField(fields, u',', n).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? toInteger16(value) : std::nullopt;
}

std::array<bool, kLampCount> lampsOf(int word) {
    const unsigned bits = unsigned(word) & 0xFFFFu; // a negative word is its 16 bits
    std::array<bool, kLampCount> lit{};
    for (int i = 0; i < kLampCount; ++i)
        lit[std::size_t(i)] = ((bits >> i) & 1u) != 0;
    return lit;
}

QString volts(double raw, int ptRatio) {
    return FormatMeterValue(raw / kVoltDivisor * ptRatio) + u'V';
}

} // namespace

QString meterFields(const QString& reply) {
    const qsizetype eq = reply.indexOf(u'=');
    return eq < 0 ? reply : reply.mid(eq + 1);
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
    if (!timing || !trip)
        return std::nullopt;
    return StatusLamps{lampsOf(*timing), lampsOf(*trip)};
}

MeterDisplay DecodeMeterData(const Variant& variant, const QString& reply,
                             const MeterInputs& inputs) {
    MeterDisplay display;
    display.labels.fill(QStringLiteral("0"));
    const QString fields = meterFields(reply);
    display.lamps = UpdateStatusLamps(fields);
    if (FieldNumber(trimBlanks(NthField(fields, u',', kBlankingField))) != 0) {
        display.valuesEnabled = false;
        return display;
    }

    const int pt = ratioOf(inputs.ptRatioCaption);
    const double angle = field(fields, 8) * 0.1 * kPi / 180;
    const double v = field(fields, 0) / kVoltDivisor * pt;
    display.labels[0] = volts(field(fields, 0), pt);
    display.phasesBCEnabled = !inputs.singlePhase;
    if (!inputs.singlePhase) {
        display.labels[1] = volts(field(fields, 1), pt);
        display.labels[2] = volts(field(fields, 2), pt);
    }
    display.labels[3] = volts(field(fields, 3), pt);

    const double base = variant.isToc() ? kTocAmpDivisor : kNgfAmpDivisor;
    const double divisor = inputs.ctRating == 1 ? base * 5 : base;
    const int ct = ratioOf(inputs.ctRatioCaption);
    const auto amps = [&](int n) { return field(fields, n) / divisor * ct; };
    const auto ampText = [](double a) { return FormatCurrentValue(a) + u'A'; };
    if (variant.isToc()) {
        display.labels[4] = ampText(amps(5));   // Phase A
        display.labels[5] = ampText(amps(4));   // Phase B
        display.labels[12] = ampText(amps(11)); // Phase C
    } else {
        display.labels[4] = ampText(amps(4)); // Phase B
        display.labels[5] = ampText(amps(5)); // Ground
    }

    const double va = v * amps(4) * kRoot3;
    display.labels[9] = FormatMeterValue(va) + QStringLiteral("VA");
    display.labels[10] = FormatMeterValue(std::cos(angle) * va) + u'W';
    display.labels[11] = FormatMeterValue(-std::sin(angle) * va) + QStringLiteral("VAR");
    display.labels[8] = fixed(std::cos(angle), 2) +
                        (std::sin(angle) > 0 ? QStringLiteral(" LEAD") : QStringLiteral(" LAG"));
    display.labels[6] = fixed(field(fields, 6) * 0.01, 2) + QStringLiteral(" HZ");
    display.labels[7] = fixed(field(fields, 7) * 0.01, 2) + QStringLiteral(" HZ");
    return display;
}

int ctRatingOf(const QString& configReply) {
    return integerOfField(NthField(configReply, u',', 1)).value_or(0);
}

} // namespace kx7
