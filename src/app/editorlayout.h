#pragma once

// The settings editor as data: its tabs, the element frames on them with their positions in
// twips, and inside each frame one sub-frame per relay field with its caption and unit, the
// option buttons listed in the order the form shows them. One table serves both builds; the
// element-5 frame is picked by the build.

#include "variants/variant.h"

#include <QRect>
#include <QString>
#include <optional>
#include <vector>

namespace kx7 {

struct ButtonRow {
    int index; // the option's index in its group
    const char* caption;
};

struct ControlRow {
    const char* control;            // option group or value field name
    const char* caption;            // "Trip Level"
    const char* unit;               // "Volts", or "" for none
    std::vector<ButtonRow> buttons; // empty for a value field

    [[nodiscard]] QString title() const; // "Trip Level (Volts)"
    [[nodiscard]] bool isGroup() const { return !buttons.empty(); }
};

struct FrameRow {
    int tab;
    std::optional<VariantKind> build; // only in that build
    const char* objectName;           // "Frame5", "phbalFrame_0"
    const char* arrayName;            // the sub-frames are "<arrayName>_1" and on
    const char* caption;              // nullptr: the build's element-5 caption
    QRect twips;                      // on the tab page
    int columns;                      // 2: option groups left, value fields right
    std::vector<ControlRow> controls;
};

// Design size of the main window's client area (under the menu bar), in twips.
constexpr int kFormWidth = 9600;
constexpr int kFormHeight = 7200;
inline const QRect kPicture1Twips{75, 75, 480, 480};
inline const QRect kTabMainTwips{75, 600, 9450, 6525};
constexpr int kTabMainSmallScreenTop = 350;
inline const QRect kMeterDataLabelTwips{660, 195, 8800, 285};

// Tab captions, tab 0 to 3, for a build.
[[nodiscard]] std::vector<QString> editorTabCaptions(const Variant& variant);

// The frames of a build, in tab and form order.
[[nodiscard]] std::vector<FrameRow> editorFrames(const Variant& variant);

} // namespace kx7
