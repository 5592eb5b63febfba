#include "program.h"

#include "splash.h"
#include "splashpicture.h"
#include "window.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibrary>
#include <cstdio>
#include <cstring>
#include <thread>

#ifdef KX7_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace kx7 {
namespace {

// Answered before any window or display is needed, so package checks and scripts can ask.
bool versionRequested(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

// The main window's module: installed in the package's own folder below the programs' folder's
// sibling lib/, else (a program run from the build tree, or a copy of it) the one the build made.
QString windowModulePath() {
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../" KX7_WINDOW_MODULE_INSTALLED);
    return QFileInfo::exists(installed) ? installed : QStringLiteral(KX7_WINDOW_MODULE);
}

// Start-up's splash step: the splash shown ahead waits for the rest of its time, or is shown now.
void splashStep(void* splash) {
    static_cast<Splash*>(splash)->exec();
}

// Reads the system's font configuration and caches on a second thread while the application
// connects to the display: the live splash's text needs them before its first paint, and reading
// them takes about as long as a third of the minimal Qt program's start. Qt's own later call
// finds them loaded. A splash shown from its picture needs no fonts before its first paint.
class FontConfigWarmUp {
public:
#ifdef KX7_HAVE_FONTCONFIG
    explicit FontConfigWarmUp(bool needed) {
        if (needed)
            m_thread = std::thread([] { FcInit(); });
    }
    ~FontConfigWarmUp() {
        wait();
    }
    void wait() {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
#else
    explicit FontConfigWarmUp(bool) {}
    void wait() {}
#endif
};

// The splash's picture drawn at build time, where the fonts are set up as they were then.
const SplashPicture* usablePicture(const QString& versionText) {
    const SplashPicture* picture = builtSplashPicture(versionText);
    return picture && describeFontSetUp(picture->fontFiles) == picture->fontSetUp ? picture
                                                                                  : nullptr;
}

} // namespace

int runProgram(int argc, char* argv[], const Variant& variant) {
    if (versionRequested(argc, argv)) {
        // The package version; the splash and About box show the program's own version.
        std::printf("%s (%s) %s\n", qPrintable(variant.programName), KX7_PACKAGE_NAME,
                    KX7_PACKAGE_VERSION);
        return 0;
    }
    const SplashPicture* picture = usablePicture(variant.versionText);
    FontConfigWarmUp fonts(!picture);
    QApplication app(argc, argv);
    // The program ends only through ExitProgram, never because the splash was the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // The splash stands on the screen before the libraries of the main window (serial line,
    // printing, charts) are loaded and the window is built, which takes longer than showing it;
    // start-up still waits until the splash's own time has run out. A beta build's notice comes
    // first, so there the splash waits for start-up.
    Splash splash(variant.versionText, 5000, nullptr, picture);
    fonts.wait(); // Qt's own font set-up does not start while this one runs
    if constexpr (!BetaBuild)
        splash.showAndPaint();
    QLibrary module(windowModulePath());
    const auto run = reinterpret_cast<RunWindowFunction>(module.resolve(kRunWindowSymbol));
    if (!run) {
        std::fprintf(stderr, "%s: cannot load the main window: %s\n",
                     qPrintable(variant.programName), qPrintable(module.errorString()));
        return 2;
    }
    return run(variant.isNgf(), splashStep, &splash);
}

} // namespace kx7
