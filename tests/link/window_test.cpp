// The relay link as the user drives it: the real main window, its Communications menu and the
// real "Comm Port" dialog, against the relay simulator on a pseudo-terminal.

#include "app/toolwindows.h"
#include "link/communicationsdialog.h"
#include "link/linkdefaults.h"
#include "link/transfertools.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

const QString kTitle = QStringLiteral("Mirtal Electric - Generator Protection Relay");

QStringList simulatorArguments(const Variant& variant, QStringList more = {}) {
    return QStringList{QStringLiteral("--build"),
                       variant.isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF")} +
           more;
}

// The window as the user sees it with the link in one state or the other.
struct MenuState {
    QString openClose;
    bool relayItems; // Send To Relay, Get From Relay, Display Data
    bool meterShown;
};

MenuState menuState(const MainWindow& window) {
    const auto enabled = [&](const char* name) {
        return window.menuAction(QString::fromLatin1(name))->isEnabled();
    };
    const bool relayItems = enabled("mnuCommSendToRelay");
    EXPECT_EQ(enabled("mnuCommGetFromRelay"), relayItems);
    EXPECT_EQ(enabled("mnuDisplayData"), relayItems);
    return {window.menuAction(QStringLiteral("mnuCommOpenClose"))->text(), relayItems,
            window.findChild<QMenu*>(QStringLiteral("mnuMeter"))->menuAction()->isVisible()};
}

void expectOpenMenus(const MainWindow& window) {
    const MenuState s = menuState(window);
    EXPECT_EQ(s.openClose, QStringLiteral("&Close"));
    EXPECT_TRUE(s.relayItems);
    EXPECT_TRUE(s.meterShown);
}

void expectClosedMenus(const MainWindow& window) {
    const MenuState s = menuState(window);
    EXPECT_EQ(s.openClose, QStringLiteral("&Open"));
    EXPECT_FALSE(s.relayItems);
    EXPECT_FALSE(s.meterShown);
}

// File, Communications and Meter: all enabled, or all disabled while a send pass runs.
bool commandMenusEnabled(const MainWindow& window) {
    bool all = true;
    for (const char* name : {"mnuFile", "mnuComm", "mnuMeter"})
        all = all && window.findChild<QMenu*>(QString::fromLatin1(name))->menuAction()->isEnabled();
    return all;
}

void trigger(MainWindow& window, const char* action) {
    window.menuAction(QString::fromLatin1(action))->trigger();
}

class WindowLink : public ::testing::Test {
protected:
    // Starts the window (showing it active) with `store` as the store's content.
    void start(const Variant& variant, const QByteArray& store = {}) {
        m_window.reset();
        m_window = std::make_unique<StartedWindow>(variant, store);
        window().show();
        window().activateWindow();
        (void)QTest::qWaitForWindowActive(&window());
    }

    [[nodiscard]] MainWindow& window() const { return **m_window; }

    // Communications > Open, then in the dialog the option of `port` and Initialize.
    void initialize(int port) {
        whenShown<CommunicationsDialog>([port](CommunicationsDialog* d) {
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_%1").arg(port - 1)),
                              Qt::LeftButton);
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")),
                              Qt::LeftButton);
        });
        trigger(window(), "mnuCommOpenClose");
    }

    // Initialize on Comm 1 with the simulator, and wait until its settings are in the editor.
    bool initializeOn(const SimulatedRelay& relay) {
        if (!relay.started())
            return false;
        useDeviceForPort(1, relay.device());
        initialize(1);
        return settingsArrived();
    }

    bool settingsArrived() { return relaySettingsArrived(window()); }

    [[nodiscard]] QString field(const char* name) const {
        return window().fieldText(QString::fromLatin1(name));
    }

    // Enters a box as Tab would and types over its text; the focus stays in the box.
    void typeOver(const char* name, const char* typed) {
        auto* box = window().findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        window().activateWindow(); // the port dialog had the focus last
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        window().tabMain()->setCurrentWidget(window().tabMain()->widget(0)); // UV's page
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(box, QString::fromLatin1(typed));
    }

    MessageBoxWatcher boxes;
    std::unique_ptr<StartedWindow> m_window;
};

// Message boxes on the screen now.
int visibleBoxes() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox*>(w) && w->isVisible() ? 1 : 0;
    return count;
}

// The lines the relay received after the logon (GETOPTIONS, code, RMTDMPEN=0, S).
QStringList afterLogon(const SimulatedRelay& relay) {
    return relay.receivedTexts().mid(4);
}

TEST_F(WindowLink, aRelayOfTheOtherBuildIsNamedAndNeverSentTo) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        const Variant& other = variant->isToc() ? NgfVariant() : TocVariant();
        SimulatedRelay relay(simulatorArguments(other));
        start(*variant);
        boxes.seen.clear();
        ASSERT_TRUE(relay.started());
        useDeviceForPort(1, relay.device());
        initialize(1);
        ASSERT_TRUE(waitUntil(
            [&] { return boxes.titles().contains(QStringLiteral("Relay Build")); }, 10000));
        EXPECT_TRUE(boxes.seen.back().text.startsWith(
            QStringLiteral("This relay has the %1 element; use %2.")
                .arg(other.isToc() ? QStringLiteral("OC") : QStringLiteral("NGF"),
                     other.programName)))
            << boxes.seen.back().text.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !window().isBusy(); }));
        for (const char* name : {"mnuCommGetFromRelay", "mnuToolsVerifyRelay", "mnuDisplayData"})
            EXPECT_TRUE(window().menuAction(QString::fromLatin1(name))->isEnabled()) << name;
        for (const char* name : {"mnuCommSendToRelay", "mnuToolsSendChangedLines"})
            EXPECT_FALSE(window().menuAction(QString::fromLatin1(name))->isEnabled()) << name;
        window().link().SendToRelay(); // not even a direct call sends
        ASSERT_TRUE(allSentArrived(window().link(), relay));
        EXPECT_TRUE(afterLogon(relay).isEmpty()) << afterLogon(relay).join(u' ').toStdString();
    }
}

TEST_F(WindowLink, initializeShowsTheRelaysSettingsAndCloseSaysGoodbye) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        SimulatedRelay relay(simulatorArguments(
            *variant, {QStringLiteral("--set"), QStringLiteral("UV = 1, 95, 105, 2")}));
        // The store names Comm 2; the user picks Comm 1.
        start(*variant, "[CommPort]\r\nPort= 2\r\n");
        expectClosedMenus(window());
        ASSERT_TRUE(initializeOn(relay));

        EXPECT_EQ(window().windowTitle(), kTitle + QStringLiteral(" --- CommPort  1"));
        expectOpenMenus(window());
        EXPECT_EQ(window().commPortNumber(), 1);
        EXPECT_EQ(field("txtUVTripLevel"), QStringLiteral("95"));
        EXPECT_EQ(field("txtUVResetLevel"), QStringLiteral("105"));
        EXPECT_EQ(field("txtUVTimeDelay"), QStringLiteral("2"));
        EXPECT_TRUE(boxes.seen.empty());
        // The overcurrent build records the chosen port at logon; the ground-fault build
        // recorded the port the dialog came up with, and records Comm 1 only at its next load.
        EXPECT_EQ(m_window->storeValue("CommPort", "Port"),
                  variant->portRecordedAtDialogLoad ? QStringLiteral("2") : QStringLiteral("1"));

        QElapsedTimer clock;
        clock.start();
        trigger(window(), "mnuCommOpenClose");
        EXPECT_GE(clock.elapsed(), 450);
        EXPECT_FALSE(window().link().isOpen());
        EXPECT_EQ(relay.receivedTexts().last(), QStringLiteral("BYE\r\n"));
        EXPECT_EQ(window().windowTitle(), kTitle + QStringLiteral(" ( No CommPort Selected )"));
        expectClosedMenus(window());
        // The relay's termination notice may come within the half second or after the port
        // closed, depending on load; nothing else is said.
        for (const QString& title : boxes.titles())
            EXPECT_EQ(title, QStringLiteral("Communication Termination"));
        boxes.seen.clear();
    }
}

TEST_F(WindowLink, optionsZeroDisablesTheOptionalFramesAndZeroesTheirBoxes) {
    SimulatedRelay relay({QStringLiteral("--options"), QStringLiteral("0")});
    start(TocVariant());
    ASSERT_TRUE(initializeOn(relay));

    for (const char* frame :
         {"phbalFrame_0", "revpwrFrame_0", "reactiFrame_0", "syncFrame_0", "dbusFrame_0"}) {
        EXPECT_FALSE(window().findChild<QWidget*>(QString::fromLatin1(frame))->isEnabled())
            << frame;
    }
    for (const char* box : {"txtPHBALTripLevel", "txtREVPWRTimeDelay", "txtREACTIResetLevel",
                            "txtSYNCDeltaVoltage", "txtSYNCPhaseDelta", "txtDBUSVolts"}) {
        EXPECT_EQ(field(box), QStringLiteral("0")) << box;
        EXPECT_FALSE(window().findChild<QWidget*>(QString::fromLatin1(box))->isEnabled()) << box;
    }
    EXPECT_TRUE(window().findChild<QWidget*>(QStringLiteral("txtUVTripLevel"))->isEnabled());
}

// The relay's own refusal of a pair is covered by the link tests: the editor's check now stops
// such a pair before it reaches the wire.
TEST_F(WindowLink, sendToRelayShowsTheCheckListForAReversedPairThenSendsOnceCorrected) {
    SimulatedRelay relay;
    start(TocVariant());
    ASSERT_TRUE(initializeOn(relay));
    typeOver("txtUVTripLevel", "120"); // above the reset level 110
    trigger(window(), "mnuCommSendToRelay");
    CheckSettingsWindow* check = window().settingsCheckWindow();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisible());
    ASSERT_EQ(check->list()->count(), 1);
    EXPECT_EQ(check->list()->item(0)->text(),
              QStringLiteral("Under Voltage: Trip Level 120 V is above Reset Level 110 V"));
    ASSERT_TRUE(allSentArrived(window().link(), relay)); // a line sent would be there before it
    EXPECT_EQ(afterLogon(relay), QStringList{});
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_FALSE(QDir(m_window->dataFolder()).exists()); // no copy, no record: nothing was sent

    window().findChild<QLineEdit*>(QStringLiteral("txtUVTripLevel"))->selectAll();
    typeOver("txtUVTripLevel", "105");  // corrected; Send To Relay commits the box first
    bool menusEnabledDuringPass = true; // looked at while the first line waits for its echo
    QTimer::singleShot(50, [&] { menusEnabledDuringPass = commandMenusEnabled(window()); });
    trigger(window(), "mnuCommSendToRelay");
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
    EXPECT_FALSE(menusEnabledDuringPass);
    EXPECT_TRUE(commandMenusEnabled(window()));
    EXPECT_FALSE(window().isBusy());
    ASSERT_TRUE(relay.waitForReceived(16));
    const QStringList sent = afterLogon(relay);
    EXPECT_EQ(sent.size(), 12);
    EXPECT_EQ(sent.value(1), QStringLiteral("UV = 1, 105, 110, 0\r\n"));

    // The copy of what the relay held before the send: its shipped settings, byte for byte.
    const QStringList copies =
        QDir(m_window->dataFolder() + QStringLiteral("/as-found")).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(m_window->dataFolder() + QStringLiteral("/as-found/") + copies.at(0));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("OV = 1, 140, 130, 0\r\nUV = 1, 100, 110, 0\r\n"
                                         "OF = 1, 610, 605, 0\r\nUF1 = 1, 590, 595, 0\r\n"
                                         "UF2 = 1, 580, 585, 0\r\nOC = 1, 100, 90, 10, 17, 0\r\n"
                                         "PHBAL = 0, 10, 5, 1\r\nREVPWR = 0, 100, 50, 0\r\n"
                                         "REACTI = 0, 20, 15, 0\r\nSYNC = 0, 1, 1, 2, 1, 1, 2\r\n"
                                         "DBUS = 0, 10\r\nCFG = 1, 5, 1\r\n"));
    EXPECT_TRUE(copies.at(0).endsWith(QStringLiteral(".TOC")));
}

TEST_F(WindowLink, sendToRelayRefusesAHalfTypedValueOutsideItsRangeAndSendsNothing) {
    SimulatedRelay relay;
    start(TocVariant());
    ASSERT_TRUE(initializeOn(relay));

    typeOver("txtUVTripLevel", "999");
    trigger(window(), "mnuCommSendToRelay");

    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }));
    ASSERT_TRUE(allSentArrived(window().link(), relay));
    EXPECT_FALSE(boxes.titles().contains(QStringLiteral("Transmit Confirmed")));
    EXPECT_TRUE(afterLogon(relay).isEmpty()) << "nothing was sent";
}

TEST_F(WindowLink, silentRelayEndsTheSendWithoutConfirmingIt) {
    // The simulator answers the four replies of the logon and then nothing.
    SimulatedRelay relay({QStringLiteral("--fault"), QStringLiteral("stop-after=4")});
    start(TocVariant());
    ASSERT_TRUE(initializeOn(relay));

    trigger(window(), "mnuCommSendToRelay");

    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Transmit Not Confirmed")});
    EXPECT_TRUE(boxes.seen.at(0).text.startsWith(
        QStringLiteral("The relay did not answer within 3 seconds.\n"
                       "These settings lines were not confirmed:\n   OV = 1, 140, 130, 0\n")));
    EXPECT_EQ(afterLogon(relay), QStringList{QStringLiteral("OV = 1, 140, 130, 0\r\n")});
    EXPECT_TRUE(commandMenusEnabled(window()));
    EXPECT_FALSE(window().isBusy());
    expectOpenMenus(window());
}

TEST_F(WindowLink, failedOpenNamesThePortAndLeavesTheRelayCommandsOff) {
    useDeviceForPort(3, QStringLiteral("/dev/kx7-no-such-device"));
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        boxes.seen.clear();
        start(*variant);

        initialize(3);

        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, variant->programName);
        EXPECT_EQ(boxes.seen[0].text,
                  QStringLiteral("Port  3 is not responding, try another port selection."));
        EXPECT_EQ(window().windowTitle(), kTitle + QStringLiteral(" --- CommPort  3 FAILED"));
        expectClosedMenus(window());
        EXPECT_FALSE(window().link().isOpen());
        EXPECT_EQ(window().portSelection().dialog(), nullptr) << "unloaded after Initialize";
    }
}

TEST_F(WindowLink, programmingCodeComesFromTheStoreWhichTheProgramNeverWrites) {
    const struct {
        QByteArray store;
        QByteArray code; // what the relay must receive
        QString logged;  // as the relay's lines show it
    } rows[] = {
        {"[Relay]\r\nProgrammingCode=Q7RELAYX\r\n", "Q7RELAYX", QStringLiteral("Q7RELAYX")},
        {"[Relay]\r\nProgrammingCode=\r\n", kDefaultProgrammingCode,
         QStringLiteral("<programming code>")},
        {"", kDefaultProgrammingCode, QStringLiteral("<programming code>")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.store.toStdString());
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedRelay relay([&](const QByteArray& line) {
            return line == row.code ? QByteArray("\rKX7TLN PROGRAMMING UTILITY ENTERED\r")
                                    : normal(line == kDefaultProgrammingCode ? "" : line);
        });
        useDeviceForPort(1, relay.device());
        start(TocVariant(), row.store);
        initialize(1);
        ASSERT_TRUE(settingsArrived()) << "the relay took the code and sent its settings: "
                                       << testing::PrintToString(relay.lines()) << " boxes "
                                       << boxes.titles().join(u',').toStdString() << " last reply "
                                       << testing::PrintToString(window().link().lastRelayReply());
        EXPECT_EQ(relay.lines().mid(0, 4),
                  (QStringList{"GETOPTIONS", row.logged, "RMTDMPEN=0", "S"}));
        EXPECT_EQ(m_window->storeValue("Relay", "ProgrammingCode"),
                  QString::fromLatin1(row.code == kDefaultProgrammingCode ? "" : row.code));
    }
}

TEST_F(WindowLink, exitWithThePortOpenPutsTheGoodbyeOnTheWireFirst) {
    SimulatedRelay relay;
    start(TocVariant());
    ASSERT_TRUE(initializeOn(relay));
    // The process ends right after: nothing still queued in the program would reach the relay.
    int exitCode = -1;
    window().setTerminator([&](int code) {
        exitCode = code;
        window().link().port().close();
    });

    trigger(window(), "mnuFileExit");

    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(relay.waitForReceived(6));
    EXPECT_EQ(afterLogon(relay), (QStringList{"BYE\r\n", "RMTDMPEN=0\r\n"}));
}

TEST_F(WindowLink, sendToRelayIsOfferedOnlyOnceTheRelaysSettingsAreIn) {
    // The relay has two optional elements enabled; a send before the settings are read would
    // take the banner for OV's reply and write the editor's placeholders over them.
    SimulatedRelay relay({QStringLiteral("--set"), QStringLiteral("PHBAL = 1, 12, 6, 2"),
                          QStringLiteral("--set"), QStringLiteral("REVPWR = 1, 90, 60, 1")});
    ASSERT_TRUE(relay.started());
    start(TocVariant());
    useDeviceForPort(1, relay.device());
    QAction* send = window().menuAction(QStringLiteral("mnuCommSendToRelay"));
    initialize(1);
    EXPECT_EQ(window().windowTitle(), kTitle + QStringLiteral(" --- CommPort  1"));
    EXPECT_EQ(window().menuAction(QStringLiteral("mnuCommOpenClose"))->text(),
              QStringLiteral("&Close"));

    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }, 10000));
    trigger(window(), "mnuCommSendToRelay"); // as early as the menu allows

    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
    ASSERT_TRUE(relay.waitForReceived(16));
    const QStringList sent = afterLogon(relay);
    EXPECT_TRUE(sent.contains(QStringLiteral("PHBAL = 1, 12, 6, 2\r\n")))
        << sent.join(u'|').toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("REVPWR = 1, 90, 60, 1\r\n")));
    expectOpenMenus(window());
}

TEST_F(WindowLink, sendingWaitsUntilTheRelaysOwnSettingsHaveBeenReadWhole) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        // The relay holds other values than the program's defaults: a send before they are read
        // would write the defaults over them, with no as-found copy of what they were.
        QByteArray held = QByteArray(kScriptedSettingsReply)
                              .replace("OV = 1, 141, 131, 1", "OV = 1, 155, 135, 5")
                              .replace("UV = 1, 100, 110, 0", "UV = 1, 96, 104, 3");
        if (!variant->isToc())
            held.replace("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0");
        const char nul[] = "\0\0\0, \0\0\0, \0";
        const QString sendingOff =
            QStringLiteral("\nSend To Relay and Send Changed Lines stay off "
                           "until Get From Relay has read the relay's settings.");
        const struct {
            const char* name;
            QByteArray firstReply; // to the logon's S; empty: none
            QString said;          // how the one box at the logon's end begins
        } rows[] = {
            {"NUL bytes for the numbers",
             QByteArray(held).replace("155, 135, 5", QByteArray(nul, sizeof nul - 1)),
             QStringLiteral(
                 "The relay's settings could not be read: the OV line does not read: OV = "
                 "1, \\x00\\x00\\x00, ")},
            {"a line twice", QByteArray(held).replace("CFG =", "UV = 1, 96, 104, 3\r\nCFG ="),
             QStringLiteral("The relay's settings could not be read: the UV line came more than "
                            "once\n")},
            {"nothing",
             {},
             QStringLiteral("No settings arrived from the relay within 5 seconds.\n")},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            int reads = 0;
            const ScriptedRelay::Responder normal = loggingOnRelay({});
            ScriptedRelay relay([&](const QByteArray& line) {
                if (line != "S")
                    return normal(line);
                return ++reads == 1 ? row.firstReply : held;
            });
            start(*variant);
            boxes.seen.clear();
            useDeviceForPort(1, relay.device());
            initialize(1);
            ASSERT_TRUE(
                waitUntil([&] { return !boxes.seen.empty() && !window().isBusy(); }, 10000));

            EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Relay Settings")});
            EXPECT_TRUE(boxes.seen[0].text.startsWith(row.said))
                << boxes.seen[0].text.toStdString();
            EXPECT_TRUE(boxes.seen[0].text.endsWith(sendingOff))
                << boxes.seen[0].text.toStdString();
            EXPECT_EQ(field("txtOVTripLevel"), QStringLiteral("140")) << "the default";
            for (const char* name :
                 {"mnuCommGetFromRelay", "mnuToolsVerifyRelay", "mnuDisplayData"})
                EXPECT_TRUE(window().menuAction(QString::fromLatin1(name))->isEnabled()) << name;
            for (const char* name : {"mnuCommSendToRelay", "mnuToolsSendChangedLines"})
                EXPECT_FALSE(window().menuAction(QString::fromLatin1(name))->isEnabled()) << name;
            // Invoked all the same, the send refuses and nothing goes to the relay.
            TransferTools tools(window().link(), window().linkHost());
            EXPECT_EQ(tools.sendToRelay().outcome, TransferResult::Outcome::NoSettings);
            EXPECT_EQ(boxes.titles().last(), QStringLiteral("Send To Relay"));
            EXPECT_EQ(relay.lines().mid(4), QStringList{});

            trigger(window(), "mnuCommGetFromRelay");
            ASSERT_TRUE(settingsArrived());
            EXPECT_EQ(field("txtOVTripLevel"), QStringLiteral("155"));
            EXPECT_EQ(field("txtUVTimeDelay"), QStringLiteral("3"));
            EXPECT_TRUE(
                window().menuAction(QStringLiteral("mnuToolsSendChangedLines"))->isEnabled());
            EXPECT_EQ(boxes.seen.size(), 2u) << "Get From Relay reads without a word";
        }
    }
}

TEST_F(WindowLink, busyPointerStaysOnTheMainWindowSoABoxShowsTheArrow) {
    ScriptedRelay relay([normal = loggingOnRelay({})](const QByteArray& line) {
        return line == "GETOPTIONS" ? QByteArray() : normal(line);
    });
    start(TocVariant());
    useDeviceForPort(1, relay.device());
    bool screenWide = true;
    Qt::CursorShape onBox = Qt::WaitCursor;
    Qt::CursorShape onWindow = Qt::ArrowCursor;
    boxes.beforeClose = [&](QMessageBox* box) {
        screenWide = QGuiApplication::overrideCursor() != nullptr;
        onBox = box->cursor().shape();
        onWindow = window().cursor().shape();
        boxes.beforeClose = {};
    };
    initialize(1);

    ASSERT_EQ(boxes.titles().value(0), QStringLiteral("Logon Configuration Error"));
    EXPECT_FALSE(screenWide);
    EXPECT_EQ(onBox, Qt::ArrowCursor);
    EXPECT_EQ(onWindow, Qt::WaitCursor) << "the logon is still running";
    EXPECT_TRUE(settingsArrived());
}

TEST_F(WindowLink, boxesComeOneAtATimeInOrderAndNoneIsDropped) {
    // A relay that has left programming mode after the logon (at its front panel, say) answers
    // every settings line with "unrecognized keyword", and the program's BYE with its
    // termination notice. The user takes a while over each box.
    ScriptedRelay relay(
        loggingOnRelay([](const QByteArray&) { return QByteArray("\runrecognized keyword\r"); }));
    start(TocVariant());
    useDeviceForPort(1, relay.device());
    // Each box is read for 400 ms, then closed; a sampler that never blocks counts the boxes on
    // the screen, so a box stacked on another is seen and closed too, never waited on.
    boxes.autoClose = false;
    int mostAtOnce = 0;
    QStringList titles;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        mostAtOnce = std::max(mostAtOnce, visibleBoxes());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            if (!box->property("kx7ShownAt").isValid()) {
                box->setProperty("kx7ShownAt", QDateTime::currentMSecsSinceEpoch());
                titles << box->windowTitle();
            } else if (QDateTime::currentMSecsSinceEpoch() -
                           box->property("kx7ShownAt").toLongLong() >=
                       400) {
                box->buttons().first()->click();
            }
        }
    });
    sampler.start(20);
    initialize(1);
    QAction* send = window().menuAction(QStringLiteral("mnuCommSendToRelay"));
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }, 10000));
    EXPECT_TRUE(titles.isEmpty());
    trigger(window(), "mnuCommSendToRelay");
    ASSERT_TRUE(waitUntil([&] { return titles.size() >= 3 && visibleBoxes() == 0; }, 10000));
    // The BYE has reached the relay, so its answer went out before the probe was read; once the
    // port holds nothing unread, every reply has had its box.
    ASSERT_TRUE(allSentArrived(window().link(), relay));
    ASSERT_TRUE(waitUntil(
        [&] { return window().link().port().countWaiting() == 0 && visibleBoxes() == 0; }, 10000));
    QTest::qWait(200); // the quiet time after the last byte, with room

    EXPECT_EQ(titles,
              (QStringList{"Comm error", "Transmit Not Confirmed", "Communication Termination"}));
    EXPECT_EQ(mostAtOnce, 1);
}

} // namespace
