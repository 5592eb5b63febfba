#include "program.h"

#include <QApplication>
#include <QMainWindow>

namespace kx7 {

int runProgram(int argc, char* argv[], const Variant& variant)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Mirtal Electric - Generator Protection Relay ( No CommPort Selected )"));
    window.setObjectName(QStringLiteral("KX7TLN"));
    (void)variant;
    window.show();
    return app.exec();
}

} // namespace kx7
