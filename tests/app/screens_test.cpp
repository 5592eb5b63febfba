// The main window on screens other than the test default: run once with a screen too small for
// the fixed size and once with two screens side by side (see CMakeLists.txt, which sets
// KX7_SCREENS to say which one a run has).

#include "shellfixture.h"

#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace kx7;
using kx7::test::ShellTest;

namespace {

TEST_F(ShellTest, smallScreenMaximizesHidesTheLogoAndRaisesTheTabs) {
    if (qgetenv("KX7_SCREENS") != "small")
        GTEST_SKIP() << "runs on the small-screen configuration";
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(600, 450));
    auto w = startWindow(TocVariant());
    ASSERT_TRUE(w->SmallScreen());
    w->show();
    w->FitMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(50);
    EXPECT_TRUE(w->isMaximized());
    EXPECT_FALSE(w->findChild<QWidget*>("Picture1")->isVisible());
    EXPECT_EQ(w->tabMain()->y(), 350 / 15);
}

TEST_F(ShellTest, positionOnTheSecondScreenIsRestoredThereAndAMissingOneIsNot) {
    if (qgetenv("KX7_SCREENS") != "two")
        GTEST_SKIP() << "runs on the two-screen configuration";
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    struct Case {
        QByteArray stored; // twips
        QPoint placed;     // pixels
    };
    const std::vector<Case> cases = {
        {"Top= 1500\r\nLeft= 30000", {2000, 100}},
        // A third monitor at the right, since removed: back onto the right screen's edge.
        {"Top= 1500\r\nLeft= 60000", {3200 - 644, 100}},
    };
    for (const Case& c : cases) {
        writeStore("[ScreenPosition]\r\n" + c.stored + "\r\n");
        auto w = startWindow(NgfVariant());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_EQ(w->frameGeometry().topLeft(), c.placed) << c.stored.constData();
        EXPECT_EQ(QGuiApplication::screenAt(w->frameGeometry().center())->name(), "right");
    }
}

} // namespace
