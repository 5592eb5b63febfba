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

MeterQuantities meterQuantities(const Variant& variant, const QString& reply,
                                const MeterInputs& inputs) {
    MeterQuantities q;
    const QString fields = meterFields(reply);
    q.timingWord = statusWord(fields, kTimingField);
    q.tripWord = statusWord(fields, kTripField);
    q.blanked = FieldNumber(trimBlanks(NthField(fields, u',', kBlankingField))) != 0;
    const int pt = ratioOf(inputs.ptRatioCaption);
    for (int n = 0; n < 4; ++n)
        q.volts[std::size_t(n)] = field(fields, n) / kVoltDivisor * pt;
    const double base = variant.isToc() ? kTocAmpDivisor : kNgfAmpDivisor;
    const double divisor = inputs.ctRating == 1 ? base * 5 : base;
    const int ct = ratioOf(inputs.ctRatioCaption);
    const auto amps = [&](int n) { return field(fields, n) / divisor * ct; };
    // Phase A, B, C of the OC build; phase B and ground of the NGF build.
    q.amps = variant.isToc() ? std::array<double, 3>{amps(5), amps(4), amps(11)}
                             : std::array<double, 3>{amps(4), amps(5), 0};
    const double angle = field(fields, 8) * 0.1 * kPi / 180;
    q.va = q.volts[0] * amps(4) * kRoot3;
    q.watts = std::cos(angle) * q.va;
    q.vars = -std::sin(angle) * q.va;
    q.powerFactor = std::cos(angle);
    q.leading = std::sin(angle) > 0;
    q.generatorHz = field(fields, 6) * 0.01;
    q.busHz = field(fields, 7) * 0.01;
    return q;
}

MeterDisplay DecodeMeterData(const Variant& variant, const QString& reply,
                             const MeterInputs& inputs) {
    MeterDisplay display;
    display.labels.fill(QStringLiteral("0"));
    display.lamps = UpdateStatusLamps(meterFields(reply));
    const MeterQuantities q = meterQuantities(variant, reply, inputs);
    if (q.blanked) {
        display.valuesEnabled = false;
        return display;
    }
    const auto volts = [](double v) { return FormatMeterValue(v) + u'V'; };
    display.labels[0] = volts(q.volts[0]);
    display.phasesBCEnabled = !inputs.singlePhase;
    if (!inputs.singlePhase) {
        display.labels[1] = volts(q.volts[1]);
        display.labels[2] = volts(q.volts[2]);
    }
    display.labels[3] = volts(q.volts[3]);
    const auto ampText = [](double a) { return FormatCurrentValue(a) + u'A'; };
    display.labels[4] = ampText(q.amps[0]);
    display.labels[5] = ampText(q.amps[1]);
    if (variant.isToc())
        display.labels[12] = ampText(q.amps[2]);
    display.labels[9] = FormatMeterValue(q.va) + QStringLiteral("VA");
    display.labels[10] = FormatMeterValue(q.watts) + u'W';
    display.labels[11] = FormatMeterValue(q.vars) + QStringLiteral("VAR");
    display.labels[8] =
        fixed(q.powerFactor, 2) + (q.leading ? QStringLiteral(" LEAD") : QStringLiteral(" LAG"));
    display.labels[6] = fixed(q.generatorHz, 2) + QStringLiteral(" HZ");
    display.labels[7] = fixed(q.busHz, 2) + QStringLiteral(" HZ");
    return display;
}

int ctRatingOf(const QString& configReply) {
    return integerOfField(NthField(configReply, u',', 1)).value_or(0);
}

} // namespace kx7
