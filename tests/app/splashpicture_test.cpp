// The splash drawn at build time stands in for the live splash at its first paint only where it
// shows the same pixels, and the live widgets take over right after.

#include "app/splash.h"
#include "app/splashpicture.h"
#include "variants/variant.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace kx7;

namespace {

// Reads the pixels from the screen instead of calling grab() on the widget, which would draw it
// afresh and hide what the first paint really left there. Converting to RGB32 drops alpha, so two
// images compare by colour alone.
QImage onScreen(Splash& splash) {
    return splash.screen()
        ->grabWindow(splash.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Images of different sizes give -1, which cannot be mistaken for the 0 of equal images. Otherwise
// each differing pixel adds one.
int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(SplashPicture, showsTheLiveSplashPixelForPixelAtTheFirstPaintAndAfter) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        const SplashPicture* picture = builtSplashPicture(variant->versionText);
        ASSERT_NE(picture, nullptr) << "the build drew no picture of this splash";

        // Built without a picture, so its widgets do the drawing and it serves as the reference.
        // The long duration keeps both splashes open through the waits below.
        Splash live(variant->versionText, 60000);
        live.showAndPaint(10000);
        // Taken before the second splash is shown, which could cover this one.
        const QImage liveImage = onScreen(live);

        Splash ahead(variant->versionText, 60000, nullptr, picture);
        ASSERT_TRUE(ahead.showsPicture()) << "drawn under other conditions than these";
        ahead.showAndPaint(10000);
        // Asked again after painting: the first check shows that the picture was accepted, this
        // one that the live widgets had not yet taken over when the screen was read.
        ASSERT_TRUE(ahead.showsPicture()) << "the first paint was not the picture's";
        for (const QLabel* label : ahead.findChildren<QLabel*>())
            EXPECT_FALSE(label->isVisible()) << "a label drawn over the picture";
        EXPECT_EQ(differingPixels(onScreen(ahead), liveImage), 0) << "at the first paint";

        // The live widgets take over from the event loop, which qWait runs. The clock ends the
        // loop after ten seconds if they never do.
        QElapsedTimer clock;
        clock.start();
        while (ahead.showsPicture() && clock.elapsed() < 10000)
            QTest::qWait(10);
        ASSERT_FALSE(ahead.showsPicture()) << "never drawn live";
        QTest::qWait(50); // the live widgets' paint
        for (const QLabel* label : ahead.findChildren<QLabel*>())
            EXPECT_TRUE(label->isVisible());
        // Compared with the same reference as before, so the handover itself must not change a
        // single pixel.
        EXPECT_EQ(differingPixels(onScreen(ahead), liveImage), 0) << "once drawn live";
        EXPECT_EQ(ahead.findChild<QLabel*>("lblAboutVersion")->text(), variant->versionText);
        live.done(0);
        ahead.done(0);
    }
}

// Each case alters one thing in a copy of the built picture. The splash must refuse it on
// construction and draw its labels live.
TEST(SplashPicture, isLeftForLiveDrawingWhereItWasDrawnOtherwise) {
    const SplashPicture* built = builtSplashPicture(TocVariant().versionText);
    ASSERT_NE(built, nullptr);
    // Both altered texts are named variables because drawnWith only points at their characters, so
    // they must outlive the cases. If the text searched for were absent, replace() would change
    // nothing, the picture would be accepted and the test would fail.
    const QByteArray otherSize =
        QByteArray(built->drawnWith).replace("size 500x240", "size 1000x480");
    const QByteArray otherFont = QByteArray(built->drawnWith).replace("Sans Serif,18", "Serif,18");
    struct Case {
        const char* name;
        SplashPicture picture;
    };
    // Each lambda is called on the spot, so every case starts from a fresh copy and the built
    // picture stays as it was.
    const Case cases[] = {
        {"drawn at another density",
         [&] {
             SplashPicture p = *built;
             p.drawnWith = otherSize.constData();
             return p;
         }()},
        {"another font",
         [&] {
             SplashPicture p = *built;
             p.drawnWith = otherFont.constData();
             return p;
         }()},
        {"runs short of its size",
         [&] {
             SplashPicture p = *built;
             // The size stays the same while the run data loses two words, so the runs no longer
             // fill the picture.
             p.runWords -= 2;
             return p;
         }()},
        {"runs past its size",
         [&] {
             SplashPicture p = *built;
             // Here the runs stay and the size shrinks by one row: a picture 500 pixels wide would
             // have 500 pixels too many.
             p.height -= 1;
             return p;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splash splash(TocVariant().versionText, 60000, nullptr, &c.picture);
        EXPECT_FALSE(splash.showsPicture());
        splash.showAndPaint(10000);
        for (const QLabel* label : splash.findChildren<QLabel*>())
            EXPECT_TRUE(label->isVisible());
        splash.done(0);
    }
}

// The program asks whether fonts are set up as they were where the picture was drawn without
// reading fontconfig's configuration: any change to one of its files, to a user's own font
// folders or to the environment it reads must show.
TEST(SplashPicture, fontSetUpShowsEveryChangeThatCouldChangeTheFonts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    const QString conf = dir.filePath("fonts.conf");
    // A failed ASSERT in here leaves only the lambda, not the test.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(conf, "<fontconfig/>");
    // One path per line, each ended by a newline. The second file does not exist yet, so its later
    // appearance has to count as a change.
    const QByteArray files = (conf + "\n" + dir.filePath("missing.ttf") + "\n").toLocal8Bit();
    const QByteArray savedHome = qgetenv("HOME");
    // Points HOME at an empty folder, so the cases make and remove font folders there and not in
    // the real home. With the XDG variables unset, the defaults under HOME apply.
    qputenv("HOME", home.toLocal8Bit());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "FONTCONFIG_FILE"})
        qunsetenv(name);

    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    };
    // Every change comes with its undo, so the cases do not build on one another. The rewritten
    // configuration grows from 13 to 38 bytes, so its size differs even if its time stamp does
    // not. The folder cases remove the whole .local or .config, since mkpath made the parents too.
    const Case cases[] = {
        {"a configuration file rewritten",
         [&] { write(conf, "<fontconfig><dir>/x</dir></fontconfig>"); },
         [&] { write(conf, "<fontconfig/>"); }},
        {"a font that was missing installed", [&] { write(dir.filePath("missing.ttf"), "font"); },
         [&] { QFile::remove(dir.filePath("missing.ttf")); }},
        {"a user's font folder made", [&] { QDir().mkpath(home + "/.local/share/fonts"); },
         [&] { QDir(home + "/.local").removeRecursively(); }},
        {"a user's font configuration made", [&] { QDir().mkpath(home + "/.config/fontconfig"); },
         [&] { QDir(home + "/.config").removeRecursively(); }},
        {"another configuration file named", [] { qputenv("FONTCONFIG_FILE", "/etc/other.conf"); },
         [] { qunsetenv("FONTCONFIG_FILE"); }},
    };
    // Without a change the description must stay the same; otherwise the inequalities below would
    // hold for any text that differs on each call.
    EXPECT_EQ(describeFontSetUp(files.constData()), describeFontSetUp(files.constData()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because an undo can leave traces such as a newer file time.
        const std::string before = describeFontSetUp(files.constData());
        c.change();
        EXPECT_NE(describeFontSetUp(files.constData()), before);
        c.undo();
    }
    // No ASSERT stands in the test body after HOME is changed, so a failed expectation still gets
    // here and later tests see the old value.
    qputenv("HOME", savedHome);
}

} // namespace
