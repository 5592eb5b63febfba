#include "program.h"

#include "exitsignals.h"
#include "link/relaylink.h"
#include "mainwindow.h"
#include "splash.h"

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

// The file named by "--trace FILE" or "--trace=FILE"; empty when none is given.
QString traceFile(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--trace"))
            return arguments.value(i + 1);
        if (arguments[i].startsWith(QStringLiteral("--trace=")))
            return arguments[i].mid(8);
    }
    return {};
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
    // The splash stands on the screen before the main window is built, which takes longer than
    // showing it; start-up still waits until the splash's own time has run out. A beta build's
    // notice comes first, so there the splash waits for start-up.
    Splash splash(variant.versionText);
    if constexpr (!BetaBuild)
        splash.showAndPaint();
    MainWindow window(variant);
    // A trace from start-up, for a report from the field; appended to and flushed per entry.
    if (const QString trace = traceFile(QCoreApplication::arguments()); !trace.isEmpty()) {
        QString error;
        if (!window.link().trace().appendTo(trace, variant.programName, &error)) {
            std::fprintf(stderr, "%s: cannot write the trace to %s: %s\n",
                         qPrintable(variant.programName), qPrintable(trace), qPrintable(error));
            return 2;
        }
    }
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &window, &MainWindow::ExitProgram);
    window.startUp(&splash);
    window.show();
    window.FitMainWindow();
    return app.exec();
}

} // namespace kx7
