#include "program.h"

#include "exitsignals.h"
#include "mainwindow.h"

#include <QApplication>

namespace kx7 {

int runProgram(int argc, char* argv[], const Variant& variant) {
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
