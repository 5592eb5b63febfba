#include "shellfixture.h"
#include "support/testenv.h"

#include "app/about.h"
#include "app/splash.h"
#include "settings/elements.h"
#include "store/exitsignals.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>

using namespace kx7;
using kx7::test::ShellTest;

namespace {

struct Shown {
    const char* control;
    const char* text; // nullptr: an option group, then `index` is its selection
    int index = -1;
};

std::vector<Shown> defaultRecord(const Variant& v) {
    std::vector<Shown> shown = {
        {"opOVTripEnabled", nullptr, 1}, {"txtOVTripLevel", "140"},
        {"txtUVResetLevel", "110"},      {"txtOFResetLevel", "60.5"},
        {"txtUF2TripLevel", "58"},       {"opPHBALTripEnabled", nullptr, 0},
        {"txtREACTITripLevel", ".2"},    {"txtREACTIResetLevel", ".15"},
        {"opSYNCGenerator", nullptr, 1}, {"opSYNCTimeFreq", nullptr, 1},
        {"txtSYNCSlipFrequency", ".1"},  {"txtSYNCTimeDelay", ".2"},
        {"txtDBUSVolts", "10"},          {"opCFGAutoReset", nullptr, 1},
        {"opCFGCT", nullptr, 1},         {"opCFGGVS", nullptr, 0},
    };
    if (v.isNgf())
        shown.insert(shown.end(), {{"opNGFTripEnabled", nullptr, 1},
                                   {"txtNGFTripLevel", ".25"},
                                   {"txtNGFResetLevel", ".2"},
                                   {"txtNGFTimeDelay", "0"}});
    else
        shown.insert(shown.end(), {{"opTOCTripEnabled", nullptr, 1},
                                   {"txtTOCTripLevel", "1"},
                                   {"txtTOCResetLevel", ".9"},
                                   {"txtTOCTimeDial", "1"},
                                   {"txtTOCTimeCurve", "17"},
                                   {"txtTOCVoltRestraint", "0"}});
    return shown;
}

void expectShown(MainWindow& w, const std::vector<Shown>& shown, const QString& where) {
    for (const Shown& s : shown) {
        if (s.text)
            EXPECT_EQ(w.findChild<QLineEdit*>(s.control)->text(), s.text)
                << where.toStdString() << " " << s.control;
        else
            EXPECT_EQ(w.selectedIndex(s.control), s.index)
                << where.toStdString() << " " << s.control;
    }
}

TEST_F(ShellTest, firstStartShowsDefaultsCaptionPortOneAndCreatesTheStore) {
    for (const Variant* v : allVariants()) {
        QFile::remove(IniFilePath());
        QRect splashGeometry;
        QString splashVersion;
        kx7::test::whenShown<Splash>([&](Splash* s) {
            splashGeometry = s->frameGeometry();
            splashVersion = s->findChild<QLabel*>("lblAboutVersion")->text();
        });
        auto w = startWindow(*v);
        const QString where = v->programName;
        EXPECT_EQ(splashVersion, v->versionText) << where.toStdString();
        EXPECT_EQ(splashGeometry.center(), w->screen()->geometry().center());
        expectShown(*w, defaultRecord(*v), where);
        EXPECT_EQ(w->windowTitle(),
                  "Mirtal Electric - Generator Protection Relay ( No CommPort Selected )");
        EXPECT_EQ(w->commPortNumber(), 1);
        EXPECT_EQ(storeBytes(), "[CommPort]\r\nPort=1\r\n");
        EXPECT_EQ(w->pos(), QPoint(0, 0));
        EXPECT_EQ(w->tabMain()->currentIndex(), 3);
        for (int i = 0; i < kSettableElements; ++i)
            EXPECT_EQ(w->settings().SettingsLines[std::size_t(i)],
                      v->defaultSettingsLines[std::size_t(i)]);
        EXPECT_TRUE(w->settings().SettingsLines[V].isEmpty());
        EXPECT_FALSE(w->isBusy());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ShellTest, portNumberFromTheStore) {
    struct Case {
        QByteArray stored;
        int port;
        QByteArray storeAfter;
    };
    const std::vector<Case> cases = {
        {"Port=0", 1, "Port=1"},     {"Port=", 1, "Port=1"},  {"Port=abc", 1, "Port=1"},
        {"Port= 3", 3, "Port= 3"},   {"Port=7", 7, "Port=7"}, // no range check here
        {"port=2.5", 2, "port=2.5"},                          // rounded halves to even
    };
    for (const Case& c : cases) {
        writeStore("[CommPort]\r\n" + c.stored + "\r\n");
        auto w = startWindow(TocVariant());
        EXPECT_EQ(w->commPortNumber(), c.port) << c.stored.constData();
        EXPECT_EQ(storeBytes(), "[CommPort]\r\n" + c.storeAfter + "\r\n") << c.stored.constData();
    }
}

TEST_F(ShellTest, exitRunsTheHookThenSavesThePositionInTwipsThenTerminates) {
    writeStore("[ScreenPosition]\r\nTop= 750\r\nLeft=1500.4\r\n");
    auto w = startWindow(NgfVariant());
    EXPECT_EQ(w->pos(), QPoint(100, 50));
    w->show();
    w->move(200, 100);
    QString topWhenHookRan;
    w->setExitHook([&] { topWhenHookRan = ReadIniValue("ScreenPosition", "Top"); });
    w->ExitProgram();
    EXPECT_EQ(topWhenHookRan, "750");
    EXPECT_EQ(terminatedWith, 0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(storeBytes(),
              "[ScreenPosition]\r\nTop= 1500\r\nLeft= 3000\r\n\r\n[CommPort]\r\nPort=1\r\n");
}

TEST_F(ShellTest, exitFromAMinimizedWindowStoresZeroZero) {
    auto w = startWindow(TocVariant());
    w->move(150, 90);
    w->showMinimized();
    w->ExitProgram();
    EXPECT_EQ(ReadIniValue("ScreenPosition", "Top"), "0");
    EXPECT_EQ(ReadIniValue("ScreenPosition", "Left"), "0");
}

TEST_F(ShellTest, closingTheWindowAndSigtermRunTheSameExit) {
    auto closed = startWindow(TocVariant());
    closed->show();
    closed->close();
    EXPECT_EQ(terminatedWith, 0);
    EXPECT_EQ(ReadIniValue("ScreenPosition", "Top"), "0");

    terminatedWith = -1;
    QFile::remove(IniFilePath());
    auto w = startWindow(NgfVariant());
    bool hookRan = false;
    w->setExitHook([&] { hookRan = true; });
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, w.get(), &MainWindow::ExitProgram);
    std::raise(SIGTERM);
    EXPECT_TRUE(kx7::test::waitUntil([&] { return terminatedWith == 0; }));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(ReadIniValue("ScreenPosition", "Left"), "0");
}

TEST_F(ShellTest, positionSavedWithAMonitorSinceRemovedLandsOnTheScreen) {
    writeStore("[ScreenPosition]\r\nTop=90000\r\nLeft=-45000\r\n");
    auto w = startWindow(TocVariant());
    w->show();
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w->frameGeometry()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height() << " on "
        << screen.width() << "x" << screen.height();
}

TEST_F(ShellTest, windowKeepsItsFixedSizeAndHasNoMaximizeButton) {
    auto w = startWindow(TocVariant());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QSize client(640, 480); // 9600 x 7200 twips at 96 dpi, under the menu bar
    EXPECT_EQ(w->centralWidget()->size(), client);
    w->resize(900, 700);
    QTest::qWait(20);
    EXPECT_EQ(w->centralWidget()->size(), client);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w->SmallScreen());
}

} // namespace

// The window system may run events inside show(). When the splash's time runs out then, before
// the modal loop has started, the splash must still end instead of waiting forever.
TEST(Splash, endsWhenItsTimeRunsOutWhileItIsBeingShown) {
    Splash splash(QStringLiteral("2.0.5"), 20);
    struct EventsDuringShow : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ShowToParent) { // sent after showEvent started the timer
                QTest::qWait(100);
            }
            return false;
        }
    } eventsDuringShow;
    splash.installEventFilter(&eventsDuringShow);
    bool hung = false;
    // Only reached when the modal loop waits for a splash that is already gone. Hiding a hidden
    // dialog does not end its loop, so show it again first; the test then fails instead of hanging.
    QTimer::singleShot(5000, &splash, [&] {
        hung = true;
        splash.show();
        splash.reject();
    });
    splash.exec();
    EXPECT_FALSE(hung) << "the splash waited after its time ran out";
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.result(), QDialog::Accepted);
}

// A program shows its splash before it builds the main window, which runs no events. The splash
// is drawn before that starts, and its time runs from its showing: the start-up that follows
// waits for the rest of it, or not at all once it has run out, never for a time of its own.
TEST(Splash, shownAheadIsDrawnAtOnceAndKeepsItsTimeFromItsShowing) {
    constexpr int kSplashMs = 1000;
    struct Case {
        const char* name;
        int buildingMs; // the main window being built, with no events run
    };
    for (const Case c : {Case{"time left", 200}, Case{"time run out", 1500}}) {
        SCOPED_TRACE(c.name);
        Splash splash(QStringLiteral("2.0.5"), kSplashMs);
        QSignalSpy painted(&splash, &Splash::firstPainted);
        QElapsedTimer clock;
        clock.start();
        splash.showAndPaint();
        // Falls due after the splash's own time but before a time started again in exec():
        // timers fire in the order they fall due, however late a loaded machine runs them.
        QTimer ownTimeOver;
        ownTimeOver.setTimerType(Qt::PreciseTimer);
        ownTimeOver.setSingleShot(true);
        ownTimeOver.start(std::max(kSplashMs, c.buildingMs) +
                          std::min(kSplashMs, c.buildingMs) / 2);
        bool endedInItsTime = false;
        QObject::connect(&splash, &QDialog::finished,
                         [&] { endedInItsTime = ownTimeOver.isActive(); });
        EXPECT_EQ(painted.count(), 1) << "not drawn before the rest of start-up";
        EXPECT_TRUE(splash.isVisible());
        QThread::msleep(c.buildingMs);
        splash.exec();
        const qint64 shownMs = clock.elapsed();
        EXPECT_GE(shownMs, kSplashMs);
        EXPECT_TRUE(endedInItsTime) << "the splash started a time of its own in exec()";
        // How long past the build it stands is measured in bench/splash_bench.cpp.
        EXPECT_FALSE(splash.isVisible());
        EXPECT_EQ(splash.result(), QDialog::Accepted);
    }
}
