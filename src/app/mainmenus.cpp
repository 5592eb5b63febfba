/*
 * Builds the main menus from one static table and later adjusts them to the state of the link,
 * metering and sending. The object names tie the two halves together: buildMainMenus() sets them,
 * menuStates() lists the wanted state under the same names, and applyMenuStates() finds the menus
 * and actions by them. The menus must therefore be built before states are applied, and a name
 * changed in one place must change in the other.
 */
#include "mainmenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <vector>

namespace kx7 {
namespace {

struct MenuItemRow {
    const char* name;
    const char* caption; // "-" for a separator
    // The state at start-up, until applyMenuStates() sets another for the items it covers.
    bool enabled = true;
    std::vector<MenuItemRow> items = {}; // a submenu
};

struct MenuRow {
    const char* name;
    const char* caption;
    bool visible;
    std::vector<MenuItemRow> items;
};

// Built once, on the first call. The names are lookup keys and must match those in menuStates()
// letter for letter.
const std::vector<MenuRow>& menuTable() {
    static const std::vector<MenuRow> menus = {
        {"mnuFile",
         "&File",
         true,
         {{"mnuFileOpen", "&Open"},
          {"mnuFileSave", "&Save"},
          {"mnuSeperator3", "-"},
          {"mnuFilePrint", "&Print"},
          {"mnuSeperator4", "-"},
          {"mnuFileExit", "&Exit"}}},
        {"mnuComm",
         "&Communications",
         true,
         {{"mnuCommOpenClose", "&Open"},
          {"mnuCommSendToRelay", "&Send To Relay", false},
          {"mnuCommGetFromRelay", "&Get From Relay", false},
          {"mnuDisplayData",
           "&Display Data",
           false,
           {{"mnuDisplayDataScreen", "As &Displayed on Screen"},
            {"mnuDisplayDataRelay", "As &Received from Relay"}}}}},
        {"mnuMeter", "&Meter", false, {{"mnuMeterStartViewMeteringData", "&Enable Metering"}}},
        {"mnuTools",
         "&Tools",
         true,
         {{"mnuToolsCompare", "&Compare..."},
          {"mnuToolsCheckSettings", "Check &Settings"},
          {"mnuToolsSeperator1", "-"},
          {"mnuToolsSendChangedLines", "Send C&hanged Lines", false},
          {"mnuToolsVerifyRelay", "&Verify Relay", false},
          {"mnuToolsSeperator2", "-"},
          {"mnuToolsTransferRecord", "Transfer &Record"},
          {"mnuToolsLibrary", "Settings &Library"},
          {"mnuToolsSeperator3", "-"},
          {"mnuToolsRecordMetering", "Record &Metering...", false},
          {"mnuToolsMeteringTrend", "Metering &Trend"},
          {"mnuToolsLinkTrace", "&Link Trace"}}},
        {"mnuAbout", "&About", true, {{"mnuAboutBox", "&About Box"}}},
    };
    return menus;
}

void addMenuItems(QMenu* menu, const std::vector<MenuItemRow>& items) {
    for (const MenuItemRow& item : items) {
        const QString name = QString::fromLatin1(item.name);
        const QString caption = QString::fromLatin1(item.caption);
        QAction* action = nullptr;
        if (caption == u"-") {
            action = menu->addSeparator();
        } else if (!item.items.empty()) {
            QMenu* sub = menu->addMenu(caption);
            sub->setObjectName(name);
            // Submenus are filled by the same function, so the table may nest to any depth. The
            // submenu's own action then takes the name and enabled state like a plain item.
            addMenuItems(sub, item.items);
            action = sub->menuAction();
        } else {
            action = menu->addAction(caption);
        }
        action->setObjectName(name);
        action->setEnabled(item.enabled);
    }
}

} // namespace

QString meterItemCaption(bool metering) {
    return metering ? QStringLiteral("&Disable Metering") : QStringLiteral("&Enable Metering");
}

QString recordItemCaption(bool recording) {
    return recording ? QStringLiteral("Stop Recording &Metering")
                     : QStringLiteral("Record &Metering...");
}

// Computes the states without touching a widget; items not listed keep what they have.
std::vector<MenuItemState> menuStates(const MenuInputs& in) {
    const bool open = in.link == LinkState::Open;
    const bool portOpen = open || in.link == LinkState::LoggingOn;
    const bool metering = in.metering != MeteringState::Off;
    // Narrower than metering: while metering is starting, the menu already offers to disable it,
    // but recording cannot begin yet.
    const bool meteringRuns =
        in.metering != MeteringState::Off && in.metering != MeteringState::Starting;
    // While logging on the caption and "&Close" are those of open, but the relay commands and
    // the Meter menu wait until the logon has ended. Metering leaves the relay's programming
    // mode: the file, the port and the tools that talk to the relay wait for its end. Nothing
    // may start a second pass, close the port or load a file under a running send.
    const bool sendable = open && in.relayBuildMatches && in.relaySettingsRead;
    // With the link open and metering on, File and Communications are disabled. Send To Relay has
    // no metering test of its own; the menu that holds it is disabled instead. Send Changed Lines
    // and Verify Relay sit under Tools, which stays enabled, so they test for metering themselves.
    return {
        {"mnuFile", !in.sending && !metering},
        {"mnuComm", !in.sending && !metering},
        {"mnuMeter", !in.sending, open},
        {"mnuTools", !in.sending},
        {"mnuCommOpenClose", true, true,
         portOpen ? QStringLiteral("&Close") : QStringLiteral("&Open")},
        {"mnuCommGetFromRelay", open},
        {"mnuDisplayData", open},
        {"mnuCommSendToRelay", sendable},
        {"mnuToolsVerifyRelay", open && !metering},
        {"mnuToolsSendChangedLines", sendable && !metering},
        {"mnuMeterStartViewMeteringData", true, true, meterItemCaption(metering)},
        {"mnuToolsRecordMetering", meteringRuns, true, recordItemCaption(in.recording)},
    };
}

// Menus are looked up before actions because a top-level menu carries its name on the QMenu and
// not on its action. A name that is not found is skipped, and an empty text keeps the present
// caption.
void applyMenuStates(QObject* window, const MenuInputs& in) {
    for (const MenuItemState& item : menuStates(in)) {
        const QString name = QString::fromLatin1(item.name);
        QAction* action = nullptr;
        if (auto* menu = window->findChild<QMenu*>(name))
            action = menu->menuAction();
        else
            action = window->findChild<QAction*>(name);
        if (!action)
            continue;
        action->setEnabled(item.enabled);
        action->setVisible(item.visible);
        if (!item.text.isEmpty())
            action->setText(item.text);
    }
}

void buildMainMenus(QMenuBar* bar) {
    for (const MenuRow& row : menuTable()) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(row.caption));
        menu->setObjectName(QString::fromLatin1(row.name));
        // Visibility belongs to the menu's action in the bar. The Meter menu starts hidden and
        // appears when menuStates() reports an open link.
        menu->menuAction()->setVisible(row.visible);
        addMenuItems(menu, row.items);
    }
}

} // namespace kx7
