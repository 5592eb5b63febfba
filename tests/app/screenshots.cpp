// Saves a picture of every tab of both programs, the splash and the About box into the folder
// given as the first argument. Run it on a real display (e.g. under xvfb-run) to see what a
// user sees.

#include "app/about.h"
#include "app/mainwindow.h"
#include "app/splash.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>

namespace {

void save(QWidget& widget, const QDir& folder, const QString& name) {
    QTest::qWait(300);
    widget.grab().save(folder.filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QDir().mkpath(folder.path());
    for (const kx7::Variant* variant : kx7::allVariants()) {
        const QString program = variant->programName;
        kx7::MainWindow window(*variant, {50});
        window.setTerminator([](int) {});
        window.startUp();
        window.show();
        window.FitMainWindow();
        (void)QTest::qWaitForWindowExposed(&window);
        for (int tab = 0; tab < window.tabMain()->count(); ++tab) {
            window.tabMain()->setCurrentIndex(tab);
            save(window, folder, QStringLiteral("%1-tab%2").arg(program).arg(tab));
        }
        kx7::AboutBox about(variant->versionText, &window);
        about.show();
        save(about, folder, program + QStringLiteral("-about"));
        kx7::Splash splash(variant->versionText, 60000);
        splash.show();
        save(splash, folder, program + QStringLiteral("-splash"));
    }
    return 0;
}
