// Metering as the user drives it: the real main window, its Meter menu, the panel and the ratio
// dialogs, against the relay simulator on a pseudo-terminal.

#include "app/meteringmode.h"
#include "app/meterpanel.h"
#include "app/ratiodialog.h"
#include "editor/editorcontroller.h"
#include "link/communicationsdialog.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QAction>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

// Poll and time-out shortened where a test does not measure them. A poll empties the receive
// buffer, so it must leave room for a whole reply at 2400 baud (about 0.3 s).
const MainWindowOptions kQuick{20, 500, 2500};
const MainWindowOptions kReal{20};

const QString kTimeOutTitle = QStringLiteral("Metering Time Out Error");
const QString kTimeOutText = QStringLiteral("The relay is no longer sending metering data\n"
                                            "      Check the relay and try metering again.");
// A reply whose voltage A-B shows "120 V" at PT ratio 1 and phase B "1.00 A" at CT ratio 1.
const QString kFixed =
    QStringLiteral("263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 0, 0");

QStringList simulator(const Variant& variant, QStringList more = {}) {
    return QStringList{QStringLiteral("--build"),
                       variant.isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF")} +
           more;
}

class Metering : public ::testing::Test {
protected:
    // Starts the window against a simulator and initializes the link on Comm 1.
    bool start(const Variant& variant, const QStringList& relayArguments,
               MainWindowOptions options = kQuick, const QByteArray& store = {}) {
        m_window.reset(); // before its relay goes, which it would report as lost
        m_relay = std::make_unique<SimulatedRelay>(simulator(variant, relayArguments));
        m_window = std::make_unique<StartedWindow>(variant, store, options);
        window().show();
        window().activateWindow();
        (void)QTest::qWaitForWindowActive(&window());
        if (!m_relay->started())
            return false;
        useDeviceForPort(1, m_relay->device());
        whenShown<CommunicationsDialog>([](CommunicationsDialog* d) {
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_0")), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")),
                              Qt::LeftButton);
        });
        window().menuAction(QStringLiteral("mnuCommOpenClose"))->trigger();
        m_logon = 4;
        return waitUntil(
            [&] {
                return window().link().lastRelayReply().contains(QStringLiteral("V = KX7TLN")) &&
                       !QGuiApplication::overrideCursor();
            },
            10000);
    }

    [[nodiscard]] MainWindow& window() const { return **m_window; }
    [[nodiscard]] SimulatedRelay& relay() const { return *m_relay; }
    [[nodiscard]] MeterPanel& panel() const { return window().meterPanel(); }
    [[nodiscard]] QAction* meterItem() const {
        return window().menuAction(QStringLiteral("mnuMeterStartViewMeteringData"));
    }
    [[nodiscard]] QString label(int i) const { return panel().valueLabel(i)->text(); }
    [[nodiscard]] bool menuEnabled(const char* name) const {
        return window().findChild<QMenu*>(QString::fromLatin1(name))->menuAction()->isEnabled();
    }
    // What the relay received after the logon.
    [[nodiscard]] QStringList sentSinceLogon() const {
        return m_relay->receivedTexts().mid(m_logon);
    }
    [[nodiscard]] QString storeValue(const char* section) const {
        return m_window->storeValue(section, "Ratio");
    }
    bool waitForLabel(int i, const QString& text, int timeoutMs = 8000) {
        return waitUntil([&] { return label(i) == text; }, timeoutMs);
    }

    void enableMetering() { meterItem()->trigger(); }

    MessageBoxWatcher boxes;

private:
    std::unique_ptr<SimulatedRelay> m_relay;
    std::unique_ptr<StartedWindow> m_window;
    int m_logon = 4;
};

TEST_F(Metering, enteringTheModeAsksForTheConfigurationLeavesProgrammingAndPollsEverySecond) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        boxes.seen.clear();
        ASSERT_TRUE(start(*variant, {}, kReal, "[CTRatio]\r\nRatio= 20 \r\n"));

        enableMetering();

        // Before the first reply: zeros, the stored ratio (blanks trimmed) or 1.
        for (int i = 0; i < kMeterLabelCount; ++i) {
            if (panel().valueLabel(i)) {
                EXPECT_EQ(label(i), QStringLiteral("0")) << i;
            }
        }
        EXPECT_EQ(panel().btnCTRatio()->text(), QStringLiteral("20"));
        EXPECT_EQ(panel().btnPTRatio()->text(), QStringLiteral("1"));
        EXPECT_EQ(meterItem()->text(), QStringLiteral("&Disable Metering"));
        EXPECT_TRUE(window().MeteringActive());
        EXPECT_TRUE(window().frmMeterData()->isVisible());
        EXPECT_FALSE(window().tabMain()->isVisible());
        EXPECT_FALSE(menuEnabled("mnuFile"));
        EXPECT_FALSE(menuEnabled("mnuComm"));
        EXPECT_EQ(window().metering().CTRating(), 5);
        // The ground-fault build's BYE comes before MeteringActive: its notice is not reported.
        EXPECT_TRUE(boxes.seen.empty()) << boxes.titles().join(u',').toStdString();

        const int polled = variant->isToc() ? 2 : 3;
        ASSERT_TRUE(relay().waitForReceived(4 + polled + 3, 8000));
        const auto lines = relay().received();
        QStringList expected{"CFG\r\n", "BYE\r\n"};
        if (variant->isNgf())
            expected << "SNAPSHOT\r\n";
        expected << "SNAPSHOT\r\n"
                 << "SNAPSHOT\r\n"
                 << "SNAPSHOT\r\n";
        EXPECT_EQ(sentSinceLogon(), expected);
        // Once a second: a tick that a loaded machine delays is followed by one on schedule, so
        // single gaps may be short; over the whole run the polls are never faster than that.
        const std::size_t first = 4 + std::size_t(polled);
        for (std::size_t i = first + 1; i < lines.size(); ++i) {
            EXPECT_GE(lines[i].ms - lines[i - 1].ms, 400);
            EXPECT_LE(lines[i].ms - lines[i - 1].ms, 5000);
        }
        EXPECT_GE(lines.back().ms - lines[first].ms, long(lines.size() - first - 1) * 900);
        // The simulator's values arrive and move.
        ASSERT_TRUE(waitUntil([&] {
            return label(0).endsWith(QStringLiteral(" V")) && label(0) != QStringLiteral("0");
        }));
        EXPECT_TRUE(label(6).endsWith(QStringLiteral(" HZ")));
        EXPECT_EQ(panel().lamp(false, 0)->colour(), kLampCleared);
        if (variant->isNgf()) {
            EXPECT_TRUE(window().findChild<QGroupBox*>(QStringLiteral("frmStatus"))->isVisible());
        }
    }
}

TEST_F(Metering, ctRatingAndTheGroundFaultLayoutFollowTheRelaysReplies) {
    const struct {
        const char* name;
        const Variant& variant;
        QStringList relay;
        int ctRating;
        bool statusFrame;
    } rows[] = {
        {"1 A CT", TocVariant(), {"--set", "CFG = 1, 1, 1"}, 1, true},
        {"1 A CT after CR LF", NgfVariant(), {"--set", "CFG = 1, 1, 1", "--crlf"}, 1, true},
        {"5 A CT", NgfVariant(), {}, 5, true},
        {"no configuration reply", TocVariant(), {"--ignore", "CFG"}, 0, true},
        {"no status words", NgfVariant(), {"--no-status-words"}, 5, false},
        {"no status words after CR LF", NgfVariant(), {"--no-status-words", "--crlf"}, 5, false},
        {"no first snapshot", NgfVariant(), {"--meter-silent-after", "0,1"}, 5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.seen.clear();
        ASSERT_TRUE(start(row.variant, row.relay));
        enableMetering();
        EXPECT_EQ(window().metering().CTRating(), row.ctRating);
        EXPECT_EQ(window().findChild<QGroupBox*>(QStringLiteral("frmStatus"))->isVisible(),
                  row.statusFrame);
        EXPECT_TRUE(window().MeteringActive());
        // Replies with or without a leading CR LF show their values.
        EXPECT_TRUE(waitUntil([&] { return label(7).endsWith(QStringLiteral(" HZ")); }))
            << label(7).toStdString();
        EXPECT_TRUE(boxes.seen.empty()) << boxes.titles().join(u',').toStdString();
    }
}

// The editor's voltage sensing is set from the relay's configuration line as metering starts:
// an editor choice never sent to the relay does not decide which voltages the panel shows.
TEST_F(Metering, thePanelFollowsTheRelaysVoltageSensingNotAnUnsentEditorChoice) {
    const struct {
        const char* name;
        const Variant& variant;
        const char* relayConfig;
        int editorChoice;
        bool threePhase;
    } rows[] = {
        {"three-phase relay, editor on Single Phase", TocVariant(), "CFG = 1, 5, 3", 0, true},
        {"single-phase relay, editor on Three Phase L- N", NgfVariant(), "CFG = 1, 5, 1", 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variant.programName.toStdString() + ", " + row.name);
        boxes.seen.clear();
        ASSERT_TRUE(start(row.variant, {"--set", row.relayConfig, "--snapshot", kFixed}));
        ASSERT_TRUE(window().selectIndex(QStringLiteral("opCFGGVS"), row.editorChoice));

        enableMetering();

        ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));
        for (const int phase : {1, 2}) {
            EXPECT_EQ(label(phase), row.threePhase ? QStringLiteral("120 V") : QStringLiteral("0"));
            EXPECT_EQ(panel().valueLabel(phase)->isEnabled(), row.threePhase);
        }
        EXPECT_EQ(window().selectedIndex(QStringLiteral("opCFGGVS")), row.threePhase ? 1 : 0);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.titles().join(u',').toStdString();
    }
}

TEST_F(Metering, enableMeteringChecksTheBoxStillBeingEditedFirst) {
    ASSERT_TRUE(start(TocVariant(), {}));
    auto* box = window().findChild<QLineEdit*>(QStringLiteral("txtUVTripLevel"));
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    window().tabMain()->setCurrentIndex(0);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, QStringLiteral("999"));

    enableMetering();

    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Input Error"));
    ASSERT_TRUE(allSentArrived(window().link(), relay())); // a line sent would be there before it
    EXPECT_TRUE(sentSinceLogon().isEmpty());
    EXPECT_FALSE(window().MeteringActive());
    EXPECT_EQ(meterItem()->text(), QStringLiteral("&Enable Metering"));
}

TEST_F(Metering, silentRelayBringsOneTimeOutThenTheValuesReturn) {
    // Three replies, then six polls unanswered: past the 2.5 s time-out, and the relay answers
    // again well before the next one.
    ASSERT_TRUE(start(TocVariant(), {"--snapshot", kFixed, "--meter-silent-after", "3,6"}));
    QStringList labelsAtBox;
    boxes.beforeClose = [&](QMessageBox*) { labelsAtBox << label(0); };
    enableMetering();
    ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));

    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }, 10000));
    EXPECT_EQ(boxes.seen[0].title, kTimeOutTitle);
    EXPECT_EQ(boxes.seen[0].text, kTimeOutText);
    EXPECT_EQ(labelsAtBox, QStringList{QStringLiteral("120 V")}) << "cleared after the box";
    EXPECT_EQ(label(0), QStringLiteral("0"));
    EXPECT_EQ(label(5), QStringLiteral("0"));
    EXPECT_TRUE(window().MeteringActive());
    EXPECT_EQ(meterItem()->text(), QStringLiteral("&Disable Metering"));

    ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));
    EXPECT_EQ(label(5), QStringLiteral("1.00 A"));
    EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST_F(Metering, anOpenTimeOutBoxStacksNoOtherAndNothingIsPolledUnderIt) {
    ASSERT_TRUE(start(TocVariant(), {"--meter-silent-after", "1"}));
    const auto openBoxes = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox*>(w) && w->isVisible();
        return n;
    };
    int openUnderBox = -1;
    qsizetype sentUnderBox = -1;
    int timeOuts = 0;
    QObject::connect(&window().metering().session(), &MeteringSession::timedOut,
                     [&] { ++timeOuts; });
    // The first box is left open for two more time-outs' worth of ticks.
    boxes.beforeClose = [&](QMessageBox*) {
        if (openUnderBox >= 0)
            return;
        openUnderBox = 0;
        const qsizetype sent = relay().receivedTexts().size();
        const int before = timeOuts;
        (void)waitUntil([&] { return timeOuts >= before + 2; }, 15000);
        openUnderBox = openBoxes();
        sentUnderBox = relay().receivedTexts().size() - sent;
    };
    enableMetering();
    ASSERT_TRUE(waitUntil([&] { return openUnderBox >= 0 && openBoxes() == 0; }, 20000));

    EXPECT_EQ(openUnderBox, 1);
    EXPECT_EQ(sentUnderBox, 0);
    EXPECT_EQ(boxes.titles(), QStringList{kTimeOutTitle});
    const qsizetype sent = relay().receivedTexts().size();
    EXPECT_TRUE(relay().waitForReceived(int(sent) + 1)) << "polling goes on after the box";
}

TEST_F(Metering, theRealTimeOutComesTenSecondsAfterTheLastReply) {
    ASSERT_TRUE(start(NgfVariant(), {"--meter-silent-after", "3"}, kReal));
    QElapsedTimer sinceReply;
    QString last;
    enableMetering();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (window().metering().lastReply() != last) {
                last = window().metering().lastReply();
                sinceReply.start();
            }
            return !boxes.seen.empty();
        },
        20000));
    EXPECT_EQ(boxes.titles(), QStringList{kTimeOutTitle});
    EXPECT_GE(sinceReply.elapsed(), 9000); // a coarse timer may fire 5 % early; sampling adds more
    EXPECT_LE(sinceReply.elapsed(), 14000);
    EXPECT_EQ(label(0), QStringLiteral("0"));
    EXPECT_TRUE(window().MeteringActive());
}

// A reply cut short (three fields) is no reading: the panel keeps the values of the last whole
// reply, and the time-out counts from that reply as though nothing had come.
TEST(MeteringShortReply, isNoReadingAndTheTimeOutRunsOn) {
    MessageBoxWatcher boxes;
    int snapshots = 0;
    ScriptedRelay relay(loggingOnRelay([&](const QByteArray& line) -> QByteArray {
        if (line != "SNAPSHOT")
            return {};
        return ++snapshots <= 2 ? "SNAPSHOT = " + kFixed.toLatin1() + "\r"
                                : QByteArray("SNAPSHOT = 263, 263, 263\r");
    }));
    StartedWindow started(TocVariant(), {}, kQuick);
    MainWindow& window = *started;
    window.show();
    useDeviceForPort(1, relay.device());
    whenShown<CommunicationsDialog>([](CommunicationsDialog* d) {
        QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_0")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")), Qt::LeftButton);
    });
    window.menuAction(QStringLiteral("mnuCommOpenClose"))->trigger();
    ASSERT_TRUE(relaySettingsArrived(window));
    const auto labels = [&] {
        QStringList texts;
        for (int i = 0; i < kMeterLabelCount; ++i) {
            const QLabel* shown = window.meterPanel().valueLabel(i);
            texts << (shown ? shown->text() : QString());
        }
        return texts;
    };
    QStringList labelsAtBox;
    int shortRepliesAtBox = 0;
    boxes.beforeClose = [&](QMessageBox*) {
        labelsAtBox = labels();
        shortRepliesAtBox = snapshots - 2;
    };

    window.menuAction(QStringLiteral("mnuMeterStartViewMeteringData"))->trigger();

    ASSERT_TRUE(waitUntil([&] { return labels()[6] == QStringLiteral("60.00 HZ"); }, 8000));
    const QStringList reading = labels();
    EXPECT_EQ(reading[0], QStringLiteral("120 V"));
    const QString lastReading = window.metering().lastReply();
    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }, 10000))
        << "short replies restarted the time-out; the panel shows "
        << labels().join(u'|').toStdString();
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Metering Time Out Error")});
    EXPECT_GE(shortRepliesAtBox, 2) << "the box came while short replies were arriving";
    EXPECT_EQ(labelsAtBox, reading) << "nothing the relay did not send is shown";
    EXPECT_EQ(window.metering().lastReply(), lastReading);
}

// One use of a ratio dialog: what its box offered, whether it refused the typed value, whether
// Return and Escape left it open, and where it stood.
struct DialogUse {
    QString offered;
    bool refused = false;
    bool keptOpenByReturnAndEscape = false;
    QPoint centre;
};

DialogUse useRatioDialog(QPushButton* ratioButton, const char* typed, const char* closeWith,
                         MessageBoxWatcher& boxes) {
    DialogUse use;
    whenShown<RatioDialog>([&](RatioDialog* d) {
        QLineEdit* text1 = d->text1();
        if (!waitUntil([&] { return text1->hasFocus(); }))
            return d->reject();
        use.offered = text1->text();
        use.centre = d->geometry().center();
        if (typed)
            QTest::keyClicks(text1, QString::fromLatin1(typed)); // replaces the selected text
        QTest::keyClick(text1, Qt::Key_Return);
        QTest::keyClick(text1, Qt::Key_Escape);
        use.keptOpenByReturnAndEscape = d->isVisible();
        const std::size_t before = boxes.seen.size();
        QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(closeWith)),
                          Qt::LeftButton);
        // Closed, or kept open with a box that refuses the value.
        (void)waitUntil([&] { return !d->isVisible() || boxes.seen.size() > before; }, 2000);
        if (d->isVisible()) {
            use.refused = waitUntil([&] { return boxes.seen.size() > before; });
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                              Qt::LeftButton);
        }
    });
    QTest::mouseClick(ratioButton, Qt::LeftButton);
    return use;
}

TEST_F(Metering, ratioDialogsTakeCommittedValuesOnlyAndTheNextReplyIsScaled) {
    ASSERT_TRUE(start(TocVariant(), {"--snapshot", kFixed}));
    enableMetering();
    ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));
    QPushButton* ct = panel().btnCTRatio();
    QPushButton* pt = panel().btnPTRatio();

    // An empty store offers 1; OK keeps it.
    DialogUse use = useRatioDialog(ct, nullptr, "btnOK", boxes);
    EXPECT_EQ(use.offered, QStringLiteral("1"));
    EXPECT_TRUE(use.keptOpenByReturnAndEscape);
    EXPECT_LE((use.centre - window().geometry().center()).manhattanLength(), 40);
    EXPECT_EQ(ct->text(), QStringLiteral("1"));
    EXPECT_EQ(storeValue("CTRatio"), QStringLiteral("1"));

    // 150 is beyond the PT range: refused with its bounds, and it goes nowhere.
    use = useRatioDialog(pt, "150", "btnOK", boxes);
    EXPECT_TRUE(use.refused);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().title, QStringLiteral("Input Error"));
    EXPECT_TRUE(boxes.seen.back().text.contains(QStringLiteral("Max Value:  100")));
    EXPECT_EQ(pt->text(), QStringLiteral("1"));
    EXPECT_EQ(storeValue("PTRatio"), QString());
    EXPECT_FALSE(window().editor().entryState().InputErrorPending) << "ended with the dialog";

    // A fractional CT ratio is rounded before OK takes it.
    use = useRatioDialog(ct, "12.5", "btnOK", boxes);
    EXPECT_FALSE(use.refused);
    EXPECT_EQ(ct->text(), QStringLiteral("13"));
    EXPECT_EQ(storeValue("CTRatio"), QStringLiteral("13"));

    // Cancel after typing changes nothing; the next opening offers the stored value.
    use = useRatioDialog(ct, "40", "btnCancel", boxes);
    EXPECT_EQ(ct->text(), QStringLiteral("13"));
    EXPECT_EQ(storeValue("CTRatio"), QStringLiteral("13"));
    use = useRatioDialog(pt, "100", "btnOK", boxes);
    EXPECT_EQ(use.offered, QStringLiteral("1"));
    EXPECT_EQ(pt->text(), QStringLiteral("100"));

    EXPECT_TRUE(waitForLabel(0, QStringLiteral("12.0 KV")));
    EXPECT_TRUE(waitForLabel(5, QStringLiteral("13.00 A")));
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Input Error")});
}

// The raw line is one line of the label, also for a relay whose replies begin with CR LF.
TEST_F(Metering, theRawMeterLineShowsTheReplyOnOneLine) {
    ASSERT_TRUE(start(TocVariant(), {"--crlf", "--snapshot", kFixed}));
    enableMetering();
    ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));
    QLabel* raw = window().lblMeterData();
    QTest::mouseClick(window().centralWidget(), Qt::LeftButton, Qt::ControlModifier, {2, 2});
    ASSERT_TRUE(window().RawMeterView());
    ASSERT_TRUE(waitUntil([&] { return raw->isVisible(); }));

    EXPECT_EQ(raw->text(), QStringLiteral("Meter Data = SNAPSHOT = ") + kFixed);
    EXPECT_EQ(raw->sizeHint().height(), QLabel(QStringLiteral("x"), raw).sizeHint().height());
}

TEST_F(Metering, leavingTheModeReentersProgrammingAndReadsTheSettingsAgain) {
    ASSERT_TRUE(start(TocVariant(), {"--set", "UV = 1, 95, 105, 2", "--snapshot", kFixed}));
    enableMetering();
    ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));
    window().setRawMeterView(true);
    ASSERT_TRUE(waitUntil([&] { return window().lblMeterData()->isVisible(); }));
    EXPECT_TRUE(window().lblMeterData()->text().startsWith(QStringLiteral("Meter Data = ")));
    window().setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("77"));
    const qsizetype before = relay().receivedTexts().size();

    meterItem()->trigger();

    EXPECT_FALSE(window().MeteringActive());
    EXPECT_FALSE(window().lblMeterData()->isVisible());
    EXPECT_EQ(meterItem()->text(), QStringLiteral("&Enable Metering"));
    EXPECT_TRUE(window().tabMain()->isVisible());
    EXPECT_FALSE(window().frmMeterData()->isVisible());
    EXPECT_TRUE(menuEnabled("mnuFile"));
    EXPECT_TRUE(menuEnabled("mnuComm"));
    ASSERT_TRUE(waitUntil(
        [&] { return window().fieldText(QStringLiteral("txtUVTripLevel")) == u"95"; }, 8000));
    const QStringList after = relay().receivedTexts().mid(before);
    ASSERT_GE(after.size(), 3);
    EXPECT_EQ(after.mid(after.size() - 3),
              (QStringList{"<programming code>\r\n", "RMTDMPEN=0\r\n", "S\r\n"}));
    // A poll still running would have ticked, and its line arrived, before both of these.
    ASSERT_TRUE(waitPastTimeOut(kQuick.meteringPollMs));
    ASSERT_TRUE(allSentArrived(window().link(), relay()));
    EXPECT_FALSE(relay().receivedTexts().last().startsWith(QStringLiteral("SNAPSHOT")));
    EXPECT_TRUE(boxes.seen.empty());
}

// Send Changed Lines and Verify Relay need the relay's programming mode, which metering leaves:
// they are closed while metering runs and open again once the settings are read after it.
TEST_F(Metering, theRelayToolsWaitWhileMeteringRuns) {
    ASSERT_TRUE(start(TocVariant(), {"--snapshot", kFixed}));
    const auto toolsEnabled = [&] {
        return QList<bool>{
            window().menuAction(QStringLiteral("mnuToolsSendChangedLines"))->isEnabled(),
            window().menuAction(QStringLiteral("mnuToolsVerifyRelay"))->isEnabled()};
    };
    EXPECT_EQ(toolsEnabled(), (QList<bool>{true, true}));

    enableMetering();
    ASSERT_TRUE(waitForLabel(0, QStringLiteral("120 V")));
    EXPECT_EQ(toolsEnabled(), (QList<bool>{false, false}));

    meterItem()->trigger(); // Disable Metering
    EXPECT_FALSE(window().MeteringActive());
    EXPECT_EQ(toolsEnabled(), (QList<bool>{true, true}));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.titles().join(u',').toStdString();
}

TEST_F(Metering, aDeviceLostWhileMeteringIsReportedOnceAndTheWindowIsUsable) {
    // Logon 4, CFG, BYE and three snapshots, then the device is gone.
    ASSERT_TRUE(start(TocVariant(), {"--fault", "vanish-after=9"}));
    enableMetering();

    ASSERT_TRUE(relay().waitForExit(10000));
    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }));
    // Past the ticks that would poll or time out, had either timer been left running.
    ASSERT_TRUE(waitPastTimeOut(std::max(kQuick.meteringPollMs, kQuick.meteringTimeOutMs)));

    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Communication Lost")});
    EXPECT_FALSE(window().MeteringActive());
    EXPECT_FALSE(window().meteringTimer()->isActive());
    EXPECT_FALSE(window().timeOutTimer()->isActive());
    EXPECT_TRUE(window().tabMain()->isVisible());
    EXPECT_FALSE(window().frmMeterData()->isVisible());
    EXPECT_TRUE(menuEnabled("mnuFile"));
    EXPECT_TRUE(menuEnabled("mnuComm"));
    EXPECT_EQ(meterItem()->text(), QStringLiteral("&Enable Metering"));
    EXPECT_EQ(window().menuAction(QStringLiteral("mnuCommOpenClose"))->text(),
              QStringLiteral("&Open"));
    // The link is closed: the tools that talk to the relay stay closed too.
    EXPECT_FALSE(window().menuAction(QStringLiteral("mnuToolsSendChangedLines"))->isEnabled());
    EXPECT_FALSE(window().menuAction(QStringLiteral("mnuToolsVerifyRelay"))->isEnabled());
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST_F(Metering, closingTheProgramWhileMeteringPutsTheGoodbyeOnTheWire) {
    ASSERT_TRUE(start(NgfVariant(), {}));
    enableMetering();
    ASSERT_TRUE(relay().waitForReceived(8, 8000)); // a poll after the start
    int exitCode = -1;
    window().setTerminator([&](int code) {
        exitCode = code;
        window().link().port().close(); // the process would end here
    });

    window().close();

    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(window().meteringTimer()->isActive());
    ASSERT_TRUE(waitUntil(
        [&] { return relay().receivedTexts().endsWith(QStringLiteral("RMTDMPEN=0\r\n")); }));
    const QStringList sent = relay().receivedTexts();
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"BYE\r\n", "RMTDMPEN=0\r\n"}));
}

} // namespace
