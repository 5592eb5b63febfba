// Saves a picture of every tab of both programs, the splash, the About box, the screen report,
// the Print dialog and a page of the printout as a PDF (through pdftoppm) into the folder given as
// the first argument. Run it on a real display (e.g. under xvfb-run) to see what a user sees.

#include "../library/libraryfixture.h"
#include "app/about.h"
#include "app/librarywindow.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "app/toolwindows.h"
#include "library/sqlitestore.h"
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
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The wait runs the event loop for 300 ms, so pending layout and paint events are handled before
// the grab. The grab draws the widget itself, without the window manager's frame. The caller gives
// the name without an extension, as ".png" is added here.
void save(QWidget& widget, const QDir& folder, const QString& name) {
    QTest::qWait(300);
    widget.grab().save(folder.filePath(name + QStringLiteral(".png")));
}

// Used by both the Print dialog and the printout, so the two pictures show the same title and
// serial number.
const QString kTitle = QStringLiteral("Unit 2 generator - Plant North");
const QString kSerialNumber = QStringLiteral("KX7-004211");

void savePrintBox(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    // The callback returns no lines, which is enough here: the box is only shown and filled in,
    // and nothing presses its buttons.
    kx7::PrintBox box([](const QString&, const QString&) { return QStringList(); }, &window);
    box.show();
    box.findChild<QLineEdit*>(QStringLiteral("txtPrintTitle"))->setText(kTitle);
    box.findChild<QLineEdit*>(QStringLiteral("txtSerialNumber"))->setText(kSerialNumber);
    save(box, folder, name);
}

// Display Data > As Displayed on Screen, every element offered.
void saveScreenReport(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    // Armed before the report is shown, because the box is answered while showScreenReport is
    // still running: the timer fires in the event loop that runs meanwhile. The captures by
    // reference hold because this function has not returned by then.
    QTimer::singleShot(300, [&] {
        // The list holds hidden windows and the main window too, hence the tests for type and
        // visibility.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                save(*box, folder, name);
                // Accepting closes the box and lets the report call return, so it has to come
                // after the picture.
                box->accept();
            }
    });
    kx7::showScreenReport(&window, window.settings(), window.record(), [](int) { return true; });
}

// The first page of the printout as a picture, the way a PDF viewer shows it.
void savePrintoutPage(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    // The folder and the PDF in it are deleted on return, so the conversion must have ended by
    // then.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printout.pdf"));
    const QStringList lines = kx7::printoutLines(
        window.settings(), window.record(), QDateTime::currentDateTime(), kTitle, kSerialNumber);
    if (!kx7::writePdf(pdf, lines))
        return;
    // execute() waits for pdftoppm to finish. With -singlefile it converts one page and adds only
    // ".png" to the given name, without a page number, so the name goes in bare. 72 dots per inch
    // makes one pixel per PDF point.
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                       QStringLiteral("-singlefile"), pdf, folder.filePath(name)});
}

// Tools > Settings Library on a small library recorded through the real record path: three
// named relays and one not yet named, Unit 3 chosen with its history.
void saveLibraryWindow(kx7::MainWindow& window, const QDir& folder, const QString& name) {
    using namespace kx7::library;
    using kx7::library::testing::defaultLines;
    using kx7::library::testing::readOn;
    using kx7::library::testing::withLine;
    // Declared before the library window, so it is destroyed after it and the database file
    // outlasts its user.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    {
        // The store lives only in this block, so it is gone before the library window opens the
        // same file.
        SqliteStore store;
        if (!store.open(path).ok)
            return;
        const QByteArray base = defaultLines(kx7::TocVariant());
        // A fixed start in UTC gives the records the same times on every run.
        const QDateTime start(QDate(2026, 3, 2), QTime(8, 15), Qt::UTC);
        int step = 0;
        const auto add = [&](const QString& relay, int port, SnapshotKind kind,
                             const QByteArray& lines, const QString& transfer = {}) {
            // Ports count from 1 and devices from 0: port 4 becomes /dev/ttyUSB3.
            SnapshotRecord s =
                readOn(connectionText(port, QStringLiteral("/dev/ttyUSB%1").arg(port - 1)), lines);
            // Records are seven hours apart: the first at 08:15, the second at 15:15, the third at
            // 22:15. The increment happens here, so the lines below already see the next step.
            s.when = start.addSecs(3600 * 7 * step++);
            s.kind = kind;
            s.relayName = relay;
            // With step already raised, the third, sixth and ninth records get the second user.
            // The host follows the same test, so each user stays with one machine.
            s.origin.user = step % 3 ? QStringLiteral("jkowalski") : QStringLiteral("mferreira");
            s.origin.host =
                step % 3 ? QStringLiteral("eng-laptop-07") : QStringLiteral("eng-ws-02");
            s.transferId = transfer;
            s.outcome = kind == SnapshotKind::AsLeft ? QStringLiteral("confirmed") : QString();
            store.record(s);
        };
        const QByteArray ov150 = withLine(base, QStringLiteral("OV = 1, 150, 130, 0"));
        // Built on ov150, not on base, so it carries the changed OV line as well.
        const QByteArray uv95 = withLine(ov150, QStringLiteral("UV = 1, 95, 110, 0"));
        add(QStringLiteral("Unit 1"), 1, SnapshotKind::Read, base);
        add(QStringLiteral("Unit 2"), 2, SnapshotKind::Read, base);
        add(QStringLiteral("Unit 3"), 3, SnapshotKind::Read, base);
        // The as-found and as-left records of one transfer share its id. Transfer 12 starts from
        // the base settings and leaves OV at 150.
        add(QStringLiteral("Unit 3"), 3, SnapshotKind::AsFound, base, QStringLiteral("12"));
        add(QStringLiteral("Unit 3"), 3, SnapshotKind::AsLeft, ov150, QStringLiteral("12"));
        add(QStringLiteral("Unit 2"), 2, SnapshotKind::Read,
            withLine(base, QStringLiteral("OF = 1, 620, 605, 0")));
        // UV reads 95 here with no transfer before it that set it; transfer 15 then finds 95 and
        // leaves 100.
        add(QStringLiteral("Unit 3"), 3, SnapshotKind::Read, uv95);
        add(QStringLiteral("Unit 3"), 3, SnapshotKind::AsFound, uv95, QStringLiteral("15"));
        add(QStringLiteral("Unit 3"), 3, SnapshotKind::AsLeft,
            withLine(uv95, QStringLiteral("UV = 1, 100, 110, 0")), QStringLiteral("15"));
        // The empty name makes this the relay not yet named, on a port of its own.
        add({}, 4, SnapshotKind::Read, base);
        QString error;
        const QStringList sites = {QStringLiteral("Plant North"), QStringLiteral("Plant North"),
                                   QStringLiteral("Harbour Station")};
        // Units count from 1 and the list from 0, so Unit 3 gets the third site and a serial
        // number ending in 3.
        for (int unit = 1; unit <= 3; ++unit)
            if (const auto relay = store.relayNamed(QStringLiteral("Unit %1").arg(unit)))
                store.setRelayDetails(
                    relay->id, {sites[unit - 1], QStringLiteral("KX7-00421%1").arg(unit), {}},
                    &error);
        // Everything but the last two records is on the team server.
        QStringList shared;
        // With ids 1 to 10 the test below keeps those under 9, so records 9 and 10 stay unshared:
        // the last as-left of Unit 3 and the read of the unnamed relay.
        const qint64 last = store.lastSnapshotId();
        for (const RelayRow& relay : store.relays())
            for (const SnapshotRow& snapshot : store.history(relay.id))
                if (snapshot.id < last - 1)
                    shared << snapshot.uuid;
        store.markShared(shared, &error);
    }
    kx7::LibraryWindow library(window, path);
    library.setTeamServer(
        QStringLiteral("postgresql://jkowalski@db.example.net:5432/relays?sslmode=require"));
    // The result is filled in by hand, so the window has a sync outcome to show without this
    // function running a sync.
    SyncResult synced;
    synced.server = QStringLiteral("postgresql://jkowalski@db.example.net:5432/relays");
    synced.reached = true;
    synced.pushed = 3;
    synced.pulled = 2;
    library.showSynced(synced, QDateTime(QDate(2026, 3, 4), QTime(16, 40), Qt::UTC));
    library.resize(1120, 560);
    library.show();
    // The row is looked up by its text, so the picture does not depend on how the relays are
    // sorted.
    QTableWidget* relays = library.relaysTable();
    if (const auto unit3 = relays->findItems(QStringLiteral("Unit 3"), Qt::MatchExactly);
        !unit3.isEmpty())
        relays->selectRow(unit3.first()->row());
    // Selected after the relay, since the history shown belongs to the chosen relay. Row 1 is the
    // second row.
    library.historyTable()->selectRow(1);
    save(library, folder, name);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current folder.
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QDir().mkpath(folder.path());
    for (const kx7::Variant* variant : kx7::allVariants()) {
        const QString program = variant->programName;
        // The 50 is a short splash time in milliseconds, so start-up does not hold up the run.
        kx7::MainWindow window(*variant, {50});
        // Set before start-up, so that a request to end the program does nothing and the remaining
        // pictures are still taken.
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
            // Closing writes out the buffered text before the compare dialog reads the file by
            // name.
            file.close();
            // The file has 100 for UV, so 97 in the editor gives the comparison a difference to
            // show.
            window.setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("97"));
            window.setFieldText(QStringLiteral("txtOFTripLevel"), QStringLiteral("61.5"));
            kx7::CompareDialog compare(window);
            compare.setFile(file.fileName());
            compare.show();
            save(compare, folder, program + QStringLiteral("-compare"));
            // Entered only once the compare picture is taken, so this value shows up in the
            // settings check and not there.
            window.setFieldText(QStringLiteral("txtPHBALTripLevel"), QStringLiteral("-999"));
            window.showSettingsCheck();
            save(*window.settingsCheckWindow(), folder, program + QStringLiteral("-check"));
            window.settingsCheckWindow()->close();
            saveLibraryWindow(window, folder, QStringLiteral("library-window"));
            // Puts the defaults back in place of the values typed above, then decodes them into
            // the record. The screen report and the printout below read both.
            LoadDefaultSettings(window.settings());
            DecodeSettings(window.settings(), window.record());
        }
        saveScreenReport(window, folder, program + QStringLiteral("-screenreport"));
        savePrintBox(window, folder, program + QStringLiteral("-print"));
        savePrintoutPage(window, folder, program + QStringLiteral("-printout"));
        // Has the window as parent but lives on the stack: declared later, it is destroyed first,
        // so the window never deletes it.
        kx7::AboutBox about(variant->versionText, &window);
        about.show();
        save(about, folder, program + QStringLiteral("-about"));
        // A minute is far longer than the wait in save(), so the splash does not time out before
        // its picture.
        kx7::Splash splash(variant->versionText, 60000);
        splash.show();
        save(splash, folder, program + QStringLiteral("-splash"));
    }
    // app.exec() is not called: events are handled only inside the waits and the dialogs' own
    // loops.
    return 0;
}
