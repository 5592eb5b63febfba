// The menus' states as the link, a send, metering and recording decide them.

#include "app/mainmenus.h"

#include <gtest/gtest.h>
#include <map>

using namespace kx7;

namespace {

// Checks the menu rules as a pure mapping from link, send, metering and recording inputs to item
// states, with no window built. Each test walks a table of rows: a row's inputs go through
// statesOf, which turns the list from menuStates into a map keyed by item name, and the
// expectations then look items up by that name. The first test compares the enabled flags, the
// second the visibility of the meter menu and the captions that change. Rows share no state, so
// their order does not matter.
struct Shown {
    bool enabled;
    bool visible;
    QString text;
};

// Keying by name keeps the tests independent of the order in which menuStates lists its items. If
// a name came twice, the later entry would replace the earlier one.
std::map<QString, Shown> statesOf(const MenuInputs& in) {
    std::map<QString, Shown> states;
    for (const MenuItemState& item : menuStates(in))
        states[QString::fromLatin1(item.name)] = {item.enabled, item.visible, item.text};
    return states;
}

// The inputs are filled by position, so a new MenuInputs member placed before the last one used
// would shift the values in these rows. Trailing values left out take their defaults: the send row
// gives only three, its third being the running send. A row checks just the items it names; the
// others may have either state.
TEST(MenuStates, followTheLinkASendMeteringAndRecording) {
    const struct {
        const char* name;
        MenuInputs in;
        std::map<QString, bool> enabled;
    } rows[] = {
        {"closed: no relay commands",
         {LinkState::Closed},
         {{"mnuFile", true},
          {"mnuComm", true},
          {"mnuCommGetFromRelay", false},
          {"mnuCommSendToRelay", false},
          {"mnuToolsVerifyRelay", false},
          {"mnuToolsRecordMetering", false}}},
        {"logging on: the relay commands wait for its end",
         {LinkState::LoggingOn},
         {{"mnuCommGetFromRelay", false},
          {"mnuDisplayData", false},
          {"mnuCommSendToRelay", false}}},
        {"open",
         {LinkState::Open},
         {{"mnuCommGetFromRelay", true},
          {"mnuDisplayData", true},
          {"mnuCommSendToRelay", true},
          {"mnuToolsSendChangedLines", true},
          {"mnuToolsVerifyRelay", true}}},
        {"open to a relay of the other build: read and verified, never sent to",
         {LinkState::Open, false},
         {{"mnuCommGetFromRelay", true},
          {"mnuToolsVerifyRelay", true},
          {"mnuCommSendToRelay", false},
          {"mnuToolsSendChangedLines", false}}},
        {"open, the relay's settings not read whole: read and verified, not sent to",
         {LinkState::Open, true, false, MeteringState::Off, false, false},
         {{"mnuCommGetFromRelay", true},
          {"mnuToolsVerifyRelay", true},
          {"mnuCommSendToRelay", false},
          {"mnuToolsSendChangedLines", false}}},
        {"a send runs: nothing starts another, closes the port or loads a file",
         {LinkState::Open, true, true},
         {{"mnuFile", false}, {"mnuComm", false}, {"mnuMeter", false}, {"mnuTools", false}}},
        {"metering starts: the relay's tools and the port wait, no recording yet",
         {LinkState::Open, true, false, MeteringState::Starting},
         {{"mnuFile", false},
          {"mnuComm", false},
          {"mnuMeter", true},
          {"mnuToolsVerifyRelay", false},
          {"mnuToolsSendChangedLines", false},
          {"mnuToolsRecordMetering", false}}},
        {"metering runs: recording is offered",
         {LinkState::Open, true, false, MeteringState::Running},
         {{"mnuFile", false}, {"mnuComm", false}, {"mnuToolsRecordMetering", true}}},
        {"under the time-out report recording goes on",
         {LinkState::Open, true, false, MeteringState::TimeOutShown, true},
         {{"mnuToolsRecordMetering", true}, {"mnuToolsVerifyRelay", false}}},
    };
    for (const auto& row : rows) {
        // Adds the row's name to a failure message, since all rows fail at the same source lines.
        SCOPED_TRACE(row.name);
        const auto states = statesOf(row.in);
        for (const auto& [name, enabled] : row.enabled) {
            // A missing item must stop the test here, because at() below would throw. A wrong flag
            // only records a failure and lets the remaining items and rows run.
            ASSERT_TRUE(states.count(name)) << name.toStdString();
            EXPECT_EQ(states.at(name).enabled, enabled) << name.toStdString();
        }
    }
}

// The port caption turns to "&Close" as soon as logging on begins, while the meter menu is still
// hidden; a failed link reads like a closed one.
TEST(MenuStates, captionsAndTheMeterMenusPresence) {
    const struct {
        const char* name;
        MenuInputs in;
        bool meterShown;
        const char* openClose;
        const char* meterItem;
        const char* recordItem;
    } rows[] = {
        {"closed", {LinkState::Closed}, false, "&Open", "&Enable Metering", "Record &Metering..."},
        {"failed", {LinkState::Failed}, false, "&Open", "&Enable Metering", "Record &Metering..."},
        {"logging on",
         {LinkState::LoggingOn},
         false,
         "&Close",
         "&Enable Metering",
         "Record &Metering..."},
        {"metering and recording",
         {LinkState::Open, true, false, MeteringState::Running, true},
         true,
         "&Close",
         "&Disable Metering",
         "Stop Recording &Metering"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto states = statesOf(row.in);
        EXPECT_EQ(states.at(QStringLiteral("mnuMeter")).visible, row.meterShown);
        // Captions are compared whole, so the ampersand that marks the shortcut letter and the
        // trailing dots count too.
        EXPECT_EQ(states.at(QStringLiteral("mnuCommOpenClose")).text,
                  QString::fromLatin1(row.openClose));
        EXPECT_EQ(states.at(QStringLiteral("mnuMeterStartViewMeteringData")).text,
                  QString::fromLatin1(row.meterItem));
        EXPECT_EQ(states.at(QStringLiteral("mnuToolsRecordMetering")).text,
                  QString::fromLatin1(row.recordItem));
    }
}

} // namespace
