// Check Settings over a settings record, without widgets.

#include "editor/settingscheck.h"
#include "settings/settingsfile.h"

#include <gtest/gtest.h>

using namespace kx7;

namespace {

// The record the editor holds after opening a file of the defaults with `lines` replacing
// their elements' lines.
MemoryRecord openedWith(const Variant& variant, const QStringList& lines) {
    SettingsText settings(variant);
    LoadDefaultSettings(settings);
    for (const QString& line : lines)
        StoreFileLine(settings, line);
    MemoryRecord record;
    DecodeSettings(settings, record);
    return record;
}

QString listed(const std::vector<SettingsProblem>& problems) {
    QStringList texts;
    for (const SettingsProblem& p : problems)
        texts << p.box + QStringLiteral(" | ") + p.text;
    return texts.join(u'\n');
}

const auto kAll = [](int) { return true; };

TEST(SettingsCheck, theDefaultsOfEachBuildPass) {
    for (const Variant* v : allVariants()) {
        const auto problems = checkSettings(*v, openedWith(*v, {}), kAll);
        EXPECT_EQ(listed(problems), "") << v->programName.toStdString();
        EXPECT_EQ(problemCountText(problems.size()), "No problems found");
    }
}

TEST(SettingsCheck, listsValuesOutOfRangeAndPairsOnTheWrongSide) {
    struct Case {
        const Variant* variant;
        QStringList lines;
        const char* expected; // box | text, one per problem
    };
    const std::vector<Case> cases = {
        {&TocVariant(),
         {"PHBAL = 0, -999, 0, 0", "UV = 1, 110, 100, 0"},
         "txtUVTripLevel | Under Voltage: Trip Level 110 V is above Reset Level 100 V\n"
         "txtPHBALTripLevel | Phase Balance Trip Level: -999 V is outside 5 to 100 V\n"
         "txtPHBALResetLevel | Phase Balance Reset Level: 0 V is outside 5 to 100 V"},
        {&TocVariant(),
         {"OV = 1, 120, 130, 0"},
         "txtOVResetLevel | Over Voltage: Reset Level 130 V is above Trip Level 120 V"},
        // Bounds are inclusive; equal levels are no problem.
        {&TocVariant(), {"OV = 1, 600, 600, 20", "UV = 1, 70, 70, 0"}, ""},
        // The commit rounding counts: 60.55 Hz is taken as 60.6, .04 s of slip as 0 (refused).
        {&TocVariant(), {"OF = 1, 605.5, 605, 0"}, ""},
        {&TocVariant(),
         {"SYNC = 0, 1, 1, 2, 1, 0.4, 2"},
         "txtSYNCSlipFrequency | Sync Slip Frequency: .04 Hz is outside 0.1 to 1 Hz"},
        // A voltage restraint of 0 disables it; 50 is refused with the 0 named.
        {&TocVariant(), {"OC = 1, 100, 90, 10, 17, 0"}, ""},
        {&TocVariant(),
         {"OC = 1, 100, 90, 10, 17, 50"},
         "txtTOCVoltRestraint | Time Over Current Voltage Restraint: 50 V is outside 70 to 600 "
         "V, or 0"},
        // The CT rating chooses the current range, and the list names the rating in force: 1 A
        // CT allows at most 0.6 A of ground fault.
        {&NgfVariant(),
         {"NGF = 1, 400, 20, 0"},
         "txtNGFTripLevel | Neutral Ground Fault Trip Level: 4 A is outside 0.2 to 3 A for a 5 "
         "Amp CT"},
        {&NgfVariant(),
         {"CFG = 1, 1, 1", "NGF = 1, 70, 20, 0"},
         "txtNGFTripLevel | Neutral Ground Fault Trip Level: .7 A is outside 0.04 to 0.6 A for a "
         "1 Amp CT"},
        // A relay set up for a 5 A CT and then switched to a 1 A CT holds current levels that
        // are out of the 1 A ranges, in a disabled element too: each is refused, as its box
        // would refuse it. Under the 5 A CT the same levels pass.
        {&TocVariant(),
         {"CFG = 0, 1, 3", "OC = 1, 250, 240, 10, 17, 0", "REACTI = 0, 100, 90, 0"},
         "txtTOCTripLevel | Time Over Current Trip Level: 2.5 A is outside 0.02 to 2 A for a 1 "
         "Amp CT\n"
         "txtTOCResetLevel | Time Over Current Reset Level: 2.4 A is outside 0.02 to 2 A for a 1 "
         "Amp CT\n"
         "txtREACTITripLevel | Reactive Current Trip Level: 1 A is outside 0.03 to 0.5 A for a 1 "
         "Amp CT\n"
         "txtREACTIResetLevel | Reactive Current Reset Level: .9 A is outside 0.03 to 0.5 A for a "
         "1 Amp CT"},
        {&TocVariant(),
         {"CFG = 0, 5, 3", "OC = 1, 250, 240, 10, 17, 0", "REACTI = 0, 100, 90, 0"},
         ""},
    };
    for (const Case& c : cases) {
        const auto problems = checkSettings(*c.variant, openedWith(*c.variant, c.lines), kAll);
        EXPECT_EQ(listed(problems).toStdString(), c.expected) << c.lines.join(" / ").toStdString();
    }
}

TEST(SettingsCheck, elementsTheRelayLacksAreNotChecked) {
    const MemoryRecord record =
        openedWith(TocVariant(), {"PHBAL = 0, -999, 0, 0", "OV = 1, 50, 40, 0"});
    const auto problems =
        checkSettings(TocVariant(), record, [](int element) { return element != PHBAL; });
    ASSERT_EQ(problems.size(), 2u) << listed(problems).toStdString();
    EXPECT_EQ(problems[0].element, OV);
    EXPECT_EQ(problems[1].element, OV);
    EXPECT_EQ(problemCountText(problems.size()), "2 problems found");
}

} // namespace
