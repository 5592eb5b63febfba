#pragma once

// The main window's menus as a table: names, captions with their access keys, separators and
// start states. Every item is a QAction whose objectName is its name; a submenu's menuAction
// carries the submenu's name.

#include "link/linkhost.h"
#include "metering/meteringsession.h"

#include <QString>
#include <vector>

class QMenuBar;
class QObject;

namespace kx7 {

void buildMainMenus(QMenuBar* bar);

// What the menus follow: the link, a send pass, metering and recording.
struct MenuInputs {
    LinkState link = LinkState::Closed;
    bool relayBuildMatches = true; // a relay of the other build is read and verified, never sent to
    bool sending = false;
    MeteringState metering = MeteringState::Off;
    bool recording = false;
    // The relay's settings were read whole since the port opened: only then may a send start.
    bool relaySettingsRead = true;
};

struct MenuItemState {
    const char* name; // a menu's or an item's objectName
    bool enabled = true;
    bool visible = true;
    QString text = {}; // empty: the caption stays
};

// Every menu and item whose state changes while the program runs, worked out in one place.
[[nodiscard]] std::vector<MenuItemState> menuStates(const MenuInputs& in);
// Sets them on the menus under `window`.
void applyMenuStates(QObject* window, const MenuInputs& in);

[[nodiscard]] QString meterItemCaption(bool metering);   // "&Enable Metering" / "&Disable ..."
[[nodiscard]] QString recordItemCaption(bool recording); // "Record &Metering..." / "Stop ..."

} // namespace kx7
