#include "program.h"

#include "exitsignals.h"
#include "mainwindow.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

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

} // namespace

int runProgram(int argc, char* argv[], const Variant& variant) {
    if (versionRequested(argc, argv)) {
        // The package version; the splash and About box show the program's own version.
        std::printf("%s (%s) %s\n", qPrintable(variant.programName), KX7_PACKAGE_NAME,
                    KX7_PACKAGE_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    // The program ends only through ExitProgram, never because the splash was the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window(variant);
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &window, &MainWindow::ExitProgram);
    window.startUp();
    window.show();
    window.FitMainWindow();
    return app.exec();
}

} // namespace kx7
