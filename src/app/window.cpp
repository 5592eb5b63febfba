#include "window.h"

#include "link/relaylink.h"
#include "mainwindow.h"
#include "store/exitsignals.h"

#include <QApplication>
#include <cstdio>

namespace kx7 {
namespace {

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
} // namespace kx7

extern "C" int kx7RunWindow(bool ngf, kx7::SplashStep splashStep, void* splash) {
    using namespace kx7;
    const Variant& variant = ngf ? NgfVariant() : TocVariant();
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
    window.startUp([&] { splashStep(splash); });
    window.show();
    window.FitMainWindow();
    return QApplication::exec();
}
