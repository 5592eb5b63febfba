/*
 * Holds the settings editor's layout as one constant table and picks the parts that suit a given
 * build. The helpers enable and box shorten the common control rows, allFrames builds the table
 * once, and editorFrames copies out the rows for the variant. The tab number in a row is a
 * position in the list from editorTabCaptions, so the two must change together. The rows hold
 * plain pointers to string literals, so their copies stay valid for the life of the program.
 */
#include "editorlayout.h"

namespace kx7 {
namespace {

using Buttons = std::vector<ButtonRow>;

// This is display order, not index order: index 1 is shown above index 0. The table copies this
// list on the first call of allFrames, so that call must not come before this file's globals are
// initialised.
const Buttons kEnabledFirst{{1, "Enabled"}, {0, "Disabled"}};

ControlRow enable(const char* group) {
    return {group, "Function Enabled", "", kEnabledFirst};
}

// The empty button list is what marks a value field: isGroup() then returns false, and the form
// makes a numeric box instead of radio buttons. A missing unit is "" and not null, since title()
// reads its first character.
ControlRow box(const char* field, const char* caption, const char* unit) {
    return {field, caption, unit, {}};
}

// Frame columns on a tab page, in twips.
constexpr int kLeft = 90;
// Columns repeat every 3075 twips, a frame of 3000 and a gap of 75: 90 + 3075 = 3165 and 3165 +
// 3075 = 6240.
constexpr int kMiddle = 3165;
constexpr int kRight = 6240;
constexpr int kTop = 90;
// The width of one column. A frame across the middle and right columns gets 6240 + 3000 - 3165 =
// 6075, the gap included.
constexpr int kWidth = 3000;
// Full-height frames end at 90 + 5820 = 5910. The two stacked frames on tab 3 keep that bottom
// edge: 90 + 3750 = 3840, a gap of 90, then 3930 + 1980 = 5910.
constexpr int kHeight = 5820;
constexpr int kWideWidth = kRight + kWidth - kMiddle;

// The two Frame40 rows share one place on tab 2 and differ by build, so a form gets one of them.
// The order of the controls counts twice: it stacks them within their column and numbers the
// sub-frames across both columns. In the Sync frame the left column holds sub-frames 1, 2 and 5,
// and the right one 3, 4, 6 and 7. The initialisers go by position, so they must follow the member
// order of FrameRow.
const std::vector<FrameRow>& allFrames() {
    static const std::vector<FrameRow> frames = {
        {0,
         std::nullopt,
         "Frame1",
         "cfgFrame",
         " Config ",
         {kLeft, kTop, kWidth, kHeight},
         1,
         {{"opCFGAutoReset", "Auto Reset", "", kEnabledFirst},
          {"opCFGCT", "CT Rating", "", {{0, "1 Amp CT"}, {1, "5 Amp CT"}}},
          {"opCFGGVS",
           "Generator Voltage Sensing",
           "",
           {{0, "Single Phase"}, {1, "Three Phase L- L"}, {2, "Three Phase L- N"}}}}},
        {0,
         std::nullopt,
         "Frame5",
         "ovFrame",
         " Over Voltage ",
         {kMiddle, kTop, kWidth, kHeight},
         1,
         {enable("opOVTripEnabled"), box("txtOVTripLevel", "Trip Level", "Volts"),
          box("txtOVResetLevel", "Reset Level", "Volts"),
          box("txtOVTimeDelay", "Time Delay", "Seconds")}},
        {0,
         std::nullopt,
         "Frame9",
         "uvFrame",
         " Under Voltage ",
         {kRight, kTop, kWidth, kHeight},
         1,
         {enable("opUVTripEnabled"), box("txtUVTripLevel", "Trip Level", "Volts"),
          box("txtUVResetLevel", "Reset Level", "Volts"),
          box("txtUVTimeDelay", "Time Delay", "Seconds")}},
        {1,
         std::nullopt,
         "Frame15",
         "ofFrame",
         " Over Frequency ",
         {kLeft, kTop, kWidth, kHeight},
         1,
         {enable("opOFTripEnabled"), box("txtOFTripLevel", "Trip Level", "Hertz"),
          box("txtOFResetLevel", "Reset Level", "Hertz"),
          box("txtOFTimeDelay", "Time Delay", "Seconds")}},
        {1,
         std::nullopt,
         "Frame20",
         "uf1Frame",
         " Under Frequency 1 ",
         {kMiddle, kTop, kWidth, kHeight},
         1,
         {enable("opUF1TripEnabled"), box("txtUF1TripLevel", "Trip Level", "Hertz"),
          box("txtUF1ResetLevel", "Reset Level", "Hertz"),
          box("txtUF1TimeDelay", "Time Delay", "Seconds")}},
        {1,
         std::nullopt,
         "Frame25",
         "uf2Frame",
         " Under Frequency 2 ",
         {kRight, kTop, kWidth, kHeight},
         1,
         {enable("opUF2TripEnabled"), box("txtUF2TripLevel", "Trip Level", "Hertz"),
          box("txtUF2ResetLevel", "Reset Level", "Hertz"),
          box("txtUF2TimeDelay", "Time Delay", "Seconds")}},
        {2,
         VariantKind::Toc,
         "Frame40",
         "ocFrame",
         nullptr,
         {kLeft, kTop, kWidth, kHeight},
         1,
         {enable("opTOCTripEnabled"), box("txtTOCTripLevel", "Trip Level", "Amps"),
          box("txtTOCResetLevel", "Reset Level", "Amps"), box("txtTOCTimeDial", "Time Dial", ""),
          box("txtTOCTimeCurve", "Time Curve", ""),
          box("txtTOCVoltRestraint", "Voltage Restraint", "Volts")}},
        {2,
         VariantKind::Ngf,
         "Frame40",
         "ngfFrame",
         nullptr,
         {kLeft, kTop, kWidth, kHeight},
         1,
         {enable("opNGFTripEnabled"), box("txtNGFTripLevel", "Trip Level", "Amps"),
          box("txtNGFResetLevel", "Reset Level", "Amps"),
          box("txtNGFTimeDelay", "Time Delay", "Seconds")}},
        {2,
         std::nullopt,
         "phbalFrame_0",
         "phbalFrame",
         " Phase Balance ",
         {kMiddle, kTop, kWidth, kHeight},
         1,
         {enable("opPHBALTripEnabled"), box("txtPHBALTripLevel", "Trip Level", "Volts"),
          box("txtPHBALResetLevel", "Reset Level", "Volts"),
          box("txtPHBALTimeDelay", "Time Delay", "Seconds")}},
        {2,
         std::nullopt,
         "revpwrFrame_0",
         "revpwrFrame",
         " Reverse Power ",
         {kRight, kTop, kWidth, kHeight},
         1,
         {enable("opREVPWRTripEnabled"), box("txtREVPWRTripLevel", "Trip Level", "Watts"),
          box("txtREVPWRResetLevel", "Reset Level", "Watts"),
          box("txtREVPWRTimeDelay", "Time Delay", "Seconds")}},
        {3,
         std::nullopt,
         "reactiFrame_0",
         "reactiFrame",
         " Reactive Current ",
         {kLeft, kTop, kWidth, kHeight},
         1,
         {enable("opREACTITripEnabled"), box("txtREACTITripLevel", "Trip Level", "Amps"),
          box("txtREACTIResetLevel", "Reset Level", "Amps"),
          box("txtREACTITimeDelay", "Time Delay", "Seconds")}},
        {3,
         std::nullopt,
         "syncFrame_0",
         "syncFrame",
         " Sync ",
         {kMiddle, kTop, kWideWidth, 3750},
         2,
         {enable("opSYNCTripEnabled"),
          {"opSYNCGenerator",
           "Generator Slip Frequency",
           "",
           {{0, "Gen Hz > or < Bus Hz"}, {1, "Gen Hz > Bus Hz"}}},
          box("txtSYNCDeltaVoltage", "Delta Voltage", "Volts"),
          box("txtSYNCPhaseDelta", "Phase Delta", "Degrees"),
          {"opSYNCTimeFreq", "Time / Frequency", "", {{0, "Time Delay"}, {1, "Slip Frequency"}}},
          box("txtSYNCSlipFrequency", "Slip Frequency", "Hertz"),
          box("txtSYNCTimeDelay", "Time Delay", "Seconds")}},
        {3,
         std::nullopt,
         "dbusFrame_0",
         "dbusFrame",
         " DBUS ",
         {kMiddle, 3930, kWideWidth, 1980},
         2,
         {{"opDBUSTripEnabled", "Trip Enabled", "", kEnabledFirst},
          box("txtDBUSVolts", "Trip Level", "Volts")}},
    };
    return frames;
}

} // namespace

QString ControlRow::title() const {
    const QString text = QString::fromLatin1(caption);
    return *unit ? text + QStringLiteral(" (") + QString::fromLatin1(unit) + u')' : text;
}

std::vector<QString> editorTabCaptions(const Variant& variant) {
    return {QStringLiteral("Config - Voltage"), QStringLiteral("Frequency"), variant.tab2Caption,
            QStringLiteral("Reactive Current - Sync-Check")};
}

// A row without a build passes for both kinds. Of the thirteen rows a Toc variant drops the Ngf
// one and gets twelve, still in table order.
std::vector<FrameRow> editorFrames(const Variant& variant) {
    std::vector<FrameRow> frames;
    for (const FrameRow& row : allFrames())
        if (!row.build || *row.build == variant.kind)
            frames.push_back(row);
    return frames;
}

} // namespace kx7
