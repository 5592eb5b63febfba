// Saves a picture of every tab of both programs, the splash, the About box, the screen report,
// the Print dialog and a page of the printout as a PDF (through pdftoppm) into the folder given as
// the first argument. Run it on a real display (e.g. under xvfb-run) to see what a user sees.

#include "app/about.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "app/toolwindows.h"
#include "report/printbox.h"
#include "report/reportcommands.h"
#include "report/settingsreport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

void save(QWidget& widget, const QDir& folder, const QString& name) {
    QTest::qWait(300);
    widget.grab().save(folder.filePath(name + QStringLiteral(".png")));
}

const QString kTitle = QStringLiteral("Unit 2 generator - Plant North");
const QString kSerialNumber = QStringLiteral("KX7-004211");

void savePrintBox(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    kx7::PrintBox box([](const QString&, const QString&) { return QStringList(); }, &window);
    box.show();
    box.findChild<QLineEdit*>(QStringLiteral("txtPrintTitle"))->setText(kTitle);
    box.findChild<QLineEdit*>(QStringLiteral("txtSerialNumber"))->setText(kSerialNumber);
    save(box, folder, name);
}

// Display Data > As Displayed on Screen, every element offered.
void saveScreenReport(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                save(*box, folder, name);
                box->accept();
            }
    });
    kx7::showScreenReport(&window, window.settings(), window.record(), [](int) { return true; });
}

// The first page of the printout as a picture, the way a PDF viewer shows it.
void savePrintoutPage(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printout.pdf"));
    const QStringList lines = kx7::printoutLines(
        window.settings(), window.record(), QDateTime::currentDateTime(), kTitle, kSerialNumber);
    if (!kx7::writePdf(pdf, lines))
        return;
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                       QStringLiteral("-singlefile"), pdf, folder.filePath(name)});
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
        if (variant->isToc()) {
            // Tools > Compare: the editor, with two values changed, against a settings file.
            QTemporaryDir files;
            QFile file(files.filePath(QStringLiteral("commissioning.TOC")));
            if (file.open(QIODevice::WriteOnly))
                file.write("OV = 1, 140, 130, 0\r\nUV = 1, 100, 110, 0\r\nOF = 1, 610, 605, 0\r\n"
                           "UF1 = 1, 590, 595, 0\r\nUF2 = 1, 580, 585, 2\r\n"
                           "OC = 1, 100, 90, 10, 17, 0\r\n");
            file.close();
            window.setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("97"));
            window.setFieldText(QStringLiteral("txtOFTripLevel"), QStringLiteral("61.5"));
            kx7::CompareDialog compare(window);
            compare.setFile(file.fileName());
            compare.show();
            save(compare, folder, program + QStringLiteral("-compare"));
            window.setFieldText(QStringLiteral("txtPHBALTripLevel"), QStringLiteral("-999"));
            window.showSettingsCheck();
            save(*window.settingsCheckWindow(), folder, program + QStringLiteral("-check"));
            window.settingsCheckWindow()->close();
            LoadDefaultSettings(window.settings());
            DecodeSettings(window.settings(), window.record());
        }
        saveScreenReport(window, folder, program + QStringLiteral("-screenreport"));
        savePrintBox(window, folder, program + QStringLiteral("-print"));
        savePrintoutPage(window, folder, program + QStringLiteral("-printout"));
        kx7::AboutBox about(variant->versionText, &window);
        about.show();
        save(about, folder, program + QStringLiteral("-about"));
        kx7::Splash splash(variant->versionText, 60000);
        splash.show();
        save(splash, folder, program + QStringLiteral("-splash"));
    }
    return 0;
}
