#pragma once

// Metering replies of the relay turned into the texts and lamp states of the metering panel.
// Nothing here touches a widget: reply text and ratios in, display texts and lamp states out.
//
//   "SNAPSHOT = f0, f1, ..., f14" CR
//     f0..f3   voltages A-B, B-C, C-A, bus A-B   raw / 2.1954561 x PT ratio      Label 0..3
//     f4, f5   currents (OC: B and A; NGF: B and ground) raw / divisor x CT ratio
//     f6, f7   generator and bus frequency       raw x 0.01 Hz                    Label 6, 7
//     f8       phase angle                       raw x 0.1 degrees -> VA, W, VAR, PF
//     f11      OC only: phase C current                                           Label 12
//     f12      blanking flag: non-zero shows every value as a greyed "0"
//     f13, f14 timing and trip status words: bits 0..8, one lamp each

#include "variants/variant.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace kx7 {

inline constexpr int kMeterLabelCount = 13; // Label(0) to Label(12); NGF has no Label(12)
inline constexpr int kLampCount = 9;        // bit 0 "REC" .. bit 8 "OV"

// What the decoder reads besides the reply: the PT and CT ratios, the relay's CT rating and
// whether the editor's voltage sensing is "Single Phase".
struct MeterInputs {
    int ptRatio = 1;
    int ctRatio = 1;
    int ctRating = 0; // 1: a 1 A CT; anything else is a 5 A CT
    bool singlePhase = false;
};

// A ratio button's caption (or the store's ratio) as the ratio it stands for: its leading
// number as a whole number, 0 when it has none. Read once when the caption changes, not per
// reply.
[[nodiscard]] int ratioOfCaption(const QString& caption);

// Lit (red) or not (grey 127) per bit of the timing and trip words.
struct StatusLamps {
    std::array<bool, kLampCount> timing{};
    std::array<bool, kLampCount> trip{};
    friend bool operator==(const StatusLamps&, const StatusLamps&) = default;
};

struct MeterDisplay {
    std::array<QString, kMeterLabelCount> labels; // every one "0" when nothing else applies
    bool valuesEnabled = true;                    // false: blanked by the relay
    bool phasesBCEnabled = true;                  // B-C and C-A with their captions and frames
    std::optional<StatusLamps> lamps;             // nullopt: the lamps stay as they are
};

// The reply with everything up to and including its first "=" dropped; a text without "="
// stays whole.
[[nodiscard]] QString meterFields(const QString& reply);

// A reply is a reading when it carries at least the thirteen fields up to the blanking flag
// (the status words may be missing). Anything shorter, a cut reply or the relay's notices, is
// no reading: nothing of it may be shown or recorded as a measured value.
inline constexpr int kMeterReadingFields = 13;
[[nodiscard]] bool isMeterReading(const QString& reply);

// Voltages and powers: below 1000 a whole number and a blank ("120 "), up to 999999 thousands
// with one decimal and " K", above that millions and " M". Halves round away from zero; a value
// that rounds to zero carries no minus sign.
[[nodiscard]] QString FormatMeterValue(double value);
// Currents: as FormatMeterValue, but two decimals below 1000 ("4.26 ").
[[nodiscard]] QString FormatCurrentValue(double value);

// The lamp states of a reply (with or without its text up to "="); nullopt when either status
// word is missing or not a 16-bit whole number.
[[nodiscard]] std::optional<StatusLamps> UpdateStatusLamps(const QString& reply);

// The quantities of one reply in primary units, as the panel shows them. A value the panel
// shows as a greyed "0" (the whole reply blanked; B-C and C-A with single-phase sensing) is
// nullopt: it was not measured.
enum class Quantity {
    VoltsAB,
    VoltsBC,
    VoltsCA,
    VoltsBus,
    Current1, // OC: phase A; NGF: phase B
    Current2, // OC: phase B; NGF: ground
    Current3, // OC: phase C; NGF: none
    VA,
    Watts,
    Vars,
    PowerFactor, // cos of the phase angle, negative when leading (the panel's " LEAD")
    GeneratorHz,
    BusHz,
};
inline constexpr int kQuantityCount = int(Quantity::BusHz) + 1;

struct MeterQuantities {
    std::array<std::optional<double>, kQuantityCount> values{};
    bool blanked = false;
    double cosAngle = 1;  // the panel's power factor
    bool leading = false; // " LEAD" on the panel
    int ptRatio = 0;      // the ratios in use
    int ctRatio = 0;
    std::optional<int> timingWord; // nullopt: missing or not a 16-bit whole number
    std::optional<int> tripWord;
    [[nodiscard]] std::optional<double> operator[](Quantity q) const {
        return values[std::size_t(q)];
    }
};

[[nodiscard]] MeterQuantities meterQuantities(const Variant& variant, const QString& reply,
                                              const MeterInputs& inputs);

// The quantities a build measures, in panel order (the ground-fault build has two currents).
[[nodiscard]] std::vector<Quantity> quantitiesOf(const Variant& variant);
// "Phase A - B", "Ground", "Power Factor"...: the panel's caption of a quantity.
[[nodiscard]] QString quantityName(const Variant& variant, Quantity quantity);
// The unit of a quantity in primary units ("V", "A", "VA", "W", "VAR", "Hz"; none for the
// power factor).
[[nodiscard]] QString quantityUnit(Quantity quantity);

// The caption of lamp column `bit` (0 "REC" .. 8 "OV"): the element the status bit stands for.
[[nodiscard]] QString lampCaption(const Variant& variant, int bit);

// `value` rounded half away from zero with `decimals` decimals and a period, whatever the
// locale; -0 shows as 0.
[[nodiscard]] QString fixedText(double value, int decimals);

// One reply decoded once, for everything that shows or keeps it: the panel, the trend, the
// recorder and the command-line rows.
struct MeterSample {
    QDateTime time; // when it arrived
    QString reply;  // as the relay sent it
    MeterInputs inputs;
    MeterQuantities quantities;
    std::optional<StatusLamps> lamps; // nullopt: the status words are missing or unusable
};

[[nodiscard]] MeterSample decodeMeterSample(const Variant& variant, const QString& reply,
                                            const MeterInputs& inputs, const QDateTime& time = {});

// The whole panel for one sample.
[[nodiscard]] MeterDisplay DecodeMeterData(const MeterSample& sample);
// The whole panel for one reply as the relay sent it.
[[nodiscard]] MeterDisplay DecodeMeterData(const Variant& variant, const QString& reply,
                                           const MeterInputs& inputs);

// The CT rating from the relay's configuration reply: the field between its first and second
// comma, rounded; 0 when nothing usable arrived.
[[nodiscard]] int ctRatingOf(const QString& configReply);

} // namespace kx7
