#pragma once

// What every numeric box of the editor accepts and how its value is prepared, rounded and tested.
// One row per box; the key filter, the entry preparation and the commit checks read only these
// rows. Nothing here touches a widget: the controller applies the texts computed here.

#include "settings/record.h"
#include "variants/variant.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace kx7 {

enum class KeySet {
    DigitKeys,   // "0123456789" and Backspace
    DecimalKeys, // "0123456789." and Backspace
};

// Which level of a trip/reset pair must not exceed the other, tested when the reset box is left.
enum class Ordering {
    None,
    Over,  // reset must not exceed trip
    Under, // trip must not exceed reset
};

struct Bounds {
    double minimum = 0;
    double maximum = 0;
};

struct FieldRule {
    QString box;
    int element = -1; // ElementIndex; -1 for the ratio boxes of the metering dialogs
    KeySet keys = KeySet::DigitKeys;
    int maxLength = 0;
    Bounds bounds;                // the range; for CT-dependent rows the 5 A pair
    std::optional<Bounds> oneAmp; // CT-dependent rows: the pair while "1 Amp CT" is selected
    QString format;               // commit format, "#0" .. "0.0#"
    Ordering ordering = Ordering::None;
    QString tripBox;           // reset rows: the trip box of the pair
    bool reencode = false;     // leaving the box rebuilds the element's command line
    bool zeroDisables = false; // 0 is valid besides the range (voltage restraint off)
};

// The rows of the main window's boxes in one build, in element order.
[[nodiscard]] const std::vector<FieldRule>& rangeTable(const Variant& variant);
// The row of a box of the build, or nullptr.
[[nodiscard]] const FieldRule* findRule(const Variant& variant, QStringView box);

// The rows of `Text1` in the CT and PT ratio dialogs.
[[nodiscard]] const FieldRule& ctRatioRule();
[[nodiscard]] const FieldRule& ptRatioRule();

// Option groups whose buttons rebuild an element's command line when they lose the focus.
struct GroupRule {
    QString group;
    int element;
};
[[nodiscard]] const std::vector<GroupRule>& reencodingGroups();

// The pair in force: CT-dependent rows follow opCFGCT (index 0 "1 Amp CT", anything else 5 A).
[[nodiscard]] Bounds boundsFor(const FieldRule& rule, const SettingsRecord& record);

[[nodiscard]] bool isAcceptedKey(KeySet keys, char16_t key);
// What becomes of a key code: passed on when the key set holds it, otherwise discarded with a
// beep (the box's input gate sounds it).
enum class KeyVerdict { Accept, RejectWithBeep };
[[nodiscard]] KeyVerdict keyVerdict(KeySet keys, int keyCode);

// The text a box shows after entry preparation: clamped into the bounds (a value at a bound is
// rewritten too), then 0 as "0" and values below 1 in fraction form. A voltage restraint of 0
// stays "0".
[[nodiscard]] QString preparedText(const FieldRule& rule, Bounds bounds, const QString& text);

// The text a box shows after the commit rounding: rounded by the commit format (halves away
// from zero), in plain form, then 0 as "0" and values below 1 in fraction form.
[[nodiscard]] QString committedText(const FieldRule& rule, const QString& text);

// Whether the numeric value of a committed text lies in the bounds (both bounds included).
[[nodiscard]] bool isValidText(const FieldRule& rule, Bounds bounds, const QString& text);

// The out-of-range message, lines separated by CR LF.
[[nodiscard]] QString rangeMessage(const Variant& variant, const FieldRule& rule, Bounds bounds);
inline const QString kRangeMessageTitle = QStringLiteral("Input Error");

struct OrderMessage {
    QString title;
    QString text;
};
// The message for a pair out of order: `role` is the ordering of the reset row that was left.
[[nodiscard]] OrderMessage orderMessage(Ordering role);

// True when the second box of an ordering check holds more than the first (equal is valid).
[[nodiscard]] bool orderViolated(const QString& firstText, const QString& secondText);

} // namespace kx7
