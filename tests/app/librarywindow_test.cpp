// Tools > Settings Library through the real started window, on a library filled through the
// real record path: the relays and a relay's history, comparing snapshots, opening one in the
// editor, exporting one, naming relays, a field's history and a library that cannot be used.

#include "../library/libraryfixture.h"
#include "shellfixture.h"
#include "support/testenv.h"

#include "app/librarywindow.h"
#include "app/toolwindows.h"
#include "library/sqlitestore.h"
#include "link/relaylink.h"
#include "settings/settingsfile.h"

#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kx7;
using namespace kx7::library;
using kx7::library::testing::defaultLines;
using kx7::library::testing::readOn;
using kx7::library::testing::withLine;
using kx7::test::ShellTest;

namespace {

// The connection is what ties a record without a name to a relay. The second text also appears in
// the relay list, after "unnamed relay on ".
const QString kComm1 = QStringLiteral("Comm 1 (/dev/ttyUSB0)");
const QString kComm2 = QStringLiteral("Comm 2 (/dev/ttyUSB1)");

// Expects an item in every cell of the column, as each one is read directly.
QStringList column(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Looks in the first column and gives the first match, or -1 if there is none, which clickRow
// reports as a failure.
int rowOf(const QTableWidget* table, const QString& text) {
    return int(column(table, 0).indexOf(text));
}

// A click on a row as the user does it; Ctrl adds it to the selection.
void clickRow(QTableWidget* table, int row, Qt::KeyboardModifiers keys = {}) {
    ASSERT_GE(row, 0);
    // visualItemRect gives viewport coordinates, so a row scrolled out of sight would put the
    // click outside the visible area.
    table->scrollToItem(table->item(row, 0));
    // The viewport, not the table itself, receives mouse events in an item view.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, keys,
                      table->visualItemRect(table->item(row, 0)).center());
}

// Presses a button by its object name. A click on a disabled button does nothing and raises no
// error, so the enabled state is checked first.
void click(QWidget* window, const char* name) {
    auto* b = window->findChild<QPushButton*>(name);
    ASSERT_TRUE(b) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

// Answers the next name question with `name`.
void answerName(const QString& name) {
    // The question blocks the click that opens it, so answerName has to be called before that
    // click. The name is captured by value because the lambda runs after this function has
    // returned.
    kx7::test::whenShown<QInputDialog>([name](QInputDialog* d) {
        auto* edit = d->findChild<QLineEdit*>();
        // Typing then replaces a name the box already offers instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Gives each test a library of its own in a temporary data folder. The test's store and the
// started window both open the file at defaultLibraryPath(), so records made through one can be
// seen through the other.
class LibraryWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(m_data.isValid());
        m_savedData = qgetenv("XDG_DATA_HOME");
        // Must come before fill() or startWindow(), which would otherwise use the library in the
        // user's real data folder.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedData); }

    // Unit 3 (OC): a read, a send pass to 150 V and a read that finds 160 V; an unnamed NGF relay
    // on Comm 2 with one read.
    void fill() {
        ASSERT_TRUE(m_store.open(defaultLibraryPath()).ok);
        // The default over voltage trip level is 140 V, the second number of the OV line, so the
        // sets below run 140, 140, 150 and 160 V.
        const QByteArray base = defaultLines(TocVariant());
        const QByteArray at150 = withLine(base, QStringLiteral("OV = 1, 150, 130, 0"));
        SnapshotRecord first = readOn(kComm1, base);
        // Only this record carries the name. The later ones on the same connection join the same
        // relay through kComm1.
        first.relayName = QStringLiteral("Unit 3");
        recordAt(first, 0);
        SnapshotRecord found = readOn(kComm1, base);
        found.kind = SnapshotKind::AsFound;
        // The as-found and as-left sets share this id, which marks them as the two sides of one
        // send.
        found.transferId = QStringLiteral("7");
        recordAt(found, 1);
        SnapshotRecord left = readOn(kComm1, at150);
        left.kind = SnapshotKind::AsLeft;
        left.transferId = QStringLiteral("7");
        left.outcome = QStringLiteral("confirmed");
        recordAt(left, 2);
        // No transfer accounts for the step from 150 to 160 V, so the window reports it as a
        // change made outside the tool.
        recordAt(readOn(kComm1, withLine(at150, QStringLiteral("OV = 1, 160, 130, 0"))), 3);
        recordAt(readOn(kComm2, defaultLines(NgfVariant()), NgfVariant()), 4);
    }

    // Takes a copy because it sets the time. The minutes order the history, so a test that adds a
    // record passes a number above 4 to make it the newest.
    void recordAt(SnapshotRecord snapshot, int minutes) {
        snapshot.when = QDateTime(QDate(2026, 3, 14), QTime(9, minutes), Qt::UTC);
        const RecordResult result = m_store.record(snapshot);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
    }

    // Tools > Settings Library in a started window.
    LibraryWindow* openLibrary(MainWindow& w) {
        w.menuAction("mnuToolsLibrary")->trigger();
        LibraryWindow* library = w.libraryWindow();
        // An ASSERT cannot be used in a function that returns a value, so a missing window is
        // reported here and the pointer still goes back to the caller.
        EXPECT_TRUE(library && library->isVisible());
        return library;
    }

    // The library window with Unit 3 selected; its history is newest first.
    LibraryWindow* unit3(MainWindow& w) {
        LibraryWindow* library = openLibrary(w);
        clickRow(library->relaysTable(), rowOf(library->relaysTable(), "Unit 3"));
        return library;
    }

    // Places exported files beside the library's data, so they go away with the temporary folder.
    [[nodiscard]] QString dataFile(const QString& name) const { return m_data.filePath(name); }

    // A second connection to the window's library file. Tests use it to add records the window has
    // not seen yet and to check what the window saved.
    SqliteStore m_store;

private:
    QTemporaryDir m_data;
    QByteArray m_savedData;
};

TEST_F(LibraryWindowTest, showsTheRelaysAndTheSelectedRelaysHistory) {
    fill();
    auto w = startWindow(TocVariant());
    LibraryWindow* library = openLibrary(*w);
    QTableWidget* relays = library->relaysTable();
    EXPECT_EQ(relays->rowCount(), 2);
    EXPECT_GE(rowOf(relays, "unnamed relay on " + kComm2), 0);
    const int row = rowOf(relays, "Unit 3");
    EXPECT_EQ(relays->item(row, 3)->text(), "OC");
    // This is not the number of history rows, which is four for this relay.
    EXPECT_EQ(relays->item(row, 6)->text(), "2");
    // The newest record is from 09:03 UTC but the table shows local time. Converting the expected
    // value the same way keeps the test independent of the machine's time zone.
    EXPECT_EQ(relays->item(row, 5)->text(), QDateTime(QDate(2026, 3, 14), QTime(9, 3), Qt::UTC)
                                                .toLocalTime()
                                                .toString("yyyy-MM-dd HH:mm:ss"));
    // No relay is selected yet, so there is no history to show.
    EXPECT_EQ(library->historyTable()->rowCount(), 0);

    clickRow(relays, row);
    QTableWidget* history = library->historyTable();
    EXPECT_EQ(column(history, 1), QStringList({"read", "as-left", "as-found", "read"}));
    EXPECT_EQ(column(history, 2), QStringList(4, "alice"));
    EXPECT_EQ(history->item(1, 5)->text(), "confirmed");
    // Each row is compared with the next older one. Row 0 went from 150 to 160 V without a send,
    // row 1 from 140 to 150 V within transfer 7. The as-found set equals the read before it, and
    // the oldest has nothing before it, so both stay blank.
    EXPECT_EQ(column(history, 6),
              QStringList({"Over Voltage Trip Level 150 V \u2192 160 V (changed outside this tool)",
                           "Over Voltage Trip Level 140 V \u2192 150 V", "", ""}));

    // A record made meanwhile shows after Refresh; the selection stays.
    recordAt(readOn(kComm1, withLine(defaultLines(TocVariant()), "OV = 1, 170, 130, 0")), 5);
    // The record went in through the test's own store, so the window learns of it only by reading
    // the library again.
    click(library, "btnRefresh");
    EXPECT_EQ(history->rowCount(), 5);
    EXPECT_EQ(relays->item(relays->currentRow(), 0)->text(), "Unit 3");

    // Chosen again, the one window is raised, not a second one made.
    w->menuAction("mnuToolsLibrary")->trigger();
    EXPECT_EQ(w->libraryWindow(), library);
    EXPECT_EQ(w->findChildren<LibraryWindow*>().size(), 1);
}

TEST_F(LibraryWindowTest, comparesTwoSnapshotsOrOneWithTheEditor) {
    fill();
    auto w = startWindow(TocVariant());
    LibraryWindow* library = unit3(*w);
    QTableWidget* history = library->historyTable();

    clickRow(history, 0);                      // 160 V
    clickRow(history, 2, Qt::ControlModifier); // the as-found set, 140 V
    click(library, "btnCompare");
    CompareDialog* compare = library->compareDialog();
    ASSERT_TRUE(compare && compare->isVisible());
    EXPECT_EQ(compare->status(), "1 difference");
    const auto differences = compare->comparison()->differences();
    ASSERT_EQ(differences.size(), 1u);
    // The newer row was clicked first, so the order follows the age of the snapshots and not the
    // order of the clicks.
    EXPECT_EQ(*differences[0]->first, "140 V"); // the older set first
    EXPECT_EQ(*differences[0]->second, "160 V");
    EXPECT_TRUE(compare->findChild<QComboBox*>("cboFirst")->currentText().contains("as-found"));

    // A click without Ctrl drops the earlier pair, and a single selected snapshot is compared with
    // the editor.
    clickRow(history, 0);
    click(library, "btnCompare");
    compare = library->compareDialog();
    EXPECT_EQ(compare->findChild<QComboBox*>("cboSecond")->currentText(), "Editor");
    EXPECT_EQ(compare->status(), "1 difference"); // the editor holds the defaults, 140 V

    // The NGF relay's snapshot against the TOC editor: told, not compared.
    clickRow(library->relaysTable(), rowOf(library->relaysTable(), "unnamed relay on " + kComm2));
    clickRow(history, 0);
    click(library, "btnCompare");
    // With sets of two builds there is no comparison object at all, so code that uses comparison()
    // has to check it first. The reason is in status().
    EXPECT_FALSE(library->compareDialog()->comparison());
    EXPECT_TRUE(library->compareDialog()->status().contains("different builds"));
}

TEST_F(LibraryWindowTest, opensASnapshotInTheEditorAndRefusesTheOtherBuilds) {
    fill();
    auto w = startWindow(TocVariant());
    LibraryWindow* library = unit3(*w);
    // Has to exist before the first click, since it collects the boxes that appear from then on.
    // The count runs through the whole test.
    kx7::test::MessageBoxWatcher boxes;
    clickRow(library->historyTable(), 0);
    click(library, "btnOpenInEditor");
    // The editor started with the default 140 V, so 160 shows that the snapshot was loaded.
    EXPECT_EQ(w->findChild<QLineEdit*>("txtOVTripLevel")->text(), "160");
    EXPECT_TRUE(boxes.seen.empty());

    clickRow(library->relaysTable(), rowOf(library->relaysTable(), "unnamed relay on " + kComm2));
    clickRow(library->historyTable(), 0);
    click(library, "btnOpenInEditor");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains("Kx7tln32")) << boxes.seen[0].text.toStdString();
    // The refusal leaves the editor as the first snapshot set it, not emptied or partly
    // overwritten.
    EXPECT_EQ(w->findChild<QLineEdit*>("txtOVTripLevel")->text(), "160");
}

TEST_F(LibraryWindowTest, exportsASnapshotAsASettingsFileOfItsBuild) {
    fill();
    auto w = startWindow(TocVariant());
    LibraryWindow* library = unit3(*w);
    kx7::test::MessageBoxWatcher boxes;
    clickRow(library->historyTable(), 0);

    // The other build's extension is refused and nothing is written.
    kx7::test::answerNextFileDialog(dataFile("unit3.TLN"));
    click(library, "btnExport");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_FALSE(QFile::exists(dataFile("unit3.TLN")));

    // A name without an extension gets the build's; File > Open reads it back.
    kx7::test::answerNextFileDialog(dataFile("unit3"));
    click(library, "btnExport");
    // Still the one box from the refused export: a successful one says nothing.
    EXPECT_EQ(boxes.seen.size(), 1u);
    const QByteArray bytes = kx7::test::fileBytes(dataFile("unit3.TOC"));
    // A TOC set has twelve lines, each ended by CRLF, the last one included.
    EXPECT_EQ(bytes.count("\r\n"), 12);
    EXPECT_TRUE(bytes.startsWith("OV = 1, 160, 130, 0\r\n")) << bytes.toStdString();
    kx7::test::answerNextFileDialog(dataFile("unit3.TOC"));
    w->menuAction("mnuFileOpen")->trigger();
    // This test never opened the snapshot in the editor, so 160 in place of the default 140 can
    // only come from the exported file.
    EXPECT_EQ(w->findChild<QLineEdit*>("txtOVTripLevel")->text(), "160");
    EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST_F(LibraryWindowTest, namesRelaysAndRefusesANameAnotherHolds) {
    fill();
    auto w = startWindow(TocVariant());
    LibraryWindow* library = openLibrary(*w);
    QTableWidget* relays = library->relaysTable();
    kx7::test::MessageBoxWatcher boxes;

    clickRow(relays, rowOf(relays, "unnamed relay on " + kComm2));
    answerName("Unit 3");
    click(library, "btnNameRelay");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains("already named")) << boxes.seen[0].text.toStdString();
    // The refused name is not applied to the second relay, and the relay that already holds it
    // keeps it.
    EXPECT_EQ(column(relays, 0).count("Unit 3"), 1);

    // The relay is still selected after the refusal, so it needs no new click. The tags in the
    // name have to be stored and listed as typed, not taken as formatting.
    answerName("Unit 4 <b>north</b>");
    click(library, "btnNameRelay");
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_GE(rowOf(relays, "Unit 4 <b>north</b>"), 0);
    // Read through the test's own store, which shows that the name reached the library file and
    // not just the table.
    EXPECT_TRUE(m_store.relayNamed("Unit 4 <b>north</b>").has_value());

    // The relay last seen on the window's own port.
    const CommPort& port = w->link().port();
    recordAt(
        readOn(connectionText(port.portNumber(), port.deviceName()), defaultLines(TocVariant())),
        6);
    click(library, "btnRefresh");
    // This button goes by the window's port and not by the selected row, so no row is clicked
    // first.
    answerName("Unit 5");
    click(library, "btnNameConnectedRelay");
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(m_store.relayNamed("Unit 5")->lastConnection,
              connectionText(port.portNumber(), port.deviceName()));

    // Site, serial and notes.
    clickRow(relays, rowOf(relays, "Unit 5"));
    // The details dialog blocks in the same way, so the lambda that fills and accepts it is set up
    // before the button is pressed.
    kx7::test::whenShown<QDialog>([](QDialog* d) {
        QTest::keyClicks(d->findChild<QLineEdit*>("txtSite"), "Plant North");
        QTest::keyClicks(d->findChild<QLineEdit*>("txtSerial"), "KX7-004211");
        d->accept();
    });
    click(library, "btnDetails");
    // Looked up again, because the row number from before the dialog need not hold once the table
    // shows the new details.
    const int row = rowOf(relays, "Unit 5");
    EXPECT_EQ(relays->item(row, 1)->text(), "Plant North");
    EXPECT_EQ(relays->item(row, 2)->text(), "KX7-004211");
}

TEST_F(LibraryWindowTest, listsEveryChangeOfOneField) {
    fill();
    auto w = startWindow(TocVariant());
    LibraryWindow* library = unit3(*w);
    click(library, "btnFieldHistory");
    FieldHistoryWindow* fields = library->fieldHistory();
    ASSERT_TRUE(fields && fields->isVisible());
    QComboBox* field = fields->fieldBox();
    const int ov = field->findText("Over Voltage Trip Level");
    // findText gives -1 for an unknown field, and choosing that index would clear the box instead
    // of selecting a field.
    ASSERT_GE(ov, 0);
    field->setCurrentIndex(ov);
    QTableWidget* table = fields->table();
    // Four snapshots give two rows, newest first: the as-found set repeated the 140 V of the read
    // before it, so it counts as no change. Columns 1 and 2 hold the old and the new value.
    EXPECT_EQ(column(table, 1), QStringList({"150 V", "140 V"}));
    EXPECT_EQ(column(table, 2), QStringList({"160 V", "150 V"}));
    EXPECT_EQ(column(table, 3), QStringList({"alice", "alice"}));
    EXPECT_EQ(table->item(0, 4)->text(), "changed outside this tool");
    EXPECT_TRUE(table->item(1, 4)->text().contains("transfer 7"));

    field->setCurrentIndex(field->findText("Under Voltage Trip Level"));
    // The sets from fill() differ in the over voltage level alone, so another field has nothing to
    // list.
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(LibraryWindowTest, aLibraryThatCannotBeUsedIsToldAndItsCommandsAreOff) {
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(defaultLibraryPath()));
    kx7::test::MessageBoxWatcher boxes; // the program's recording tells it once, at start
    auto w = startWindow(TocVariant());
    // The box may appear only after startWindow() has returned, so the test waits for it before
    // opening the library window. Otherwise it could not tell which of the two showed it.
    ASSERT_TRUE(kx7::test::waitUntil([&] { return !boxes.seen.empty(); }, 10000));
    LibraryWindow* library = openLibrary(*w);
    auto* problem = library->findChild<QLabel*>("lblProblem");
    EXPECT_TRUE(problem->isVisible());
    // The message carries an error text from outside the window, which plain text shows as it is,
    // even if it contains markup characters.
    EXPECT_EQ(problem->textFormat(), Qt::PlainText);
    EXPECT_TRUE(problem->text().startsWith("The settings library cannot be used: "));
    // Refresh is left out of this list because it is the way back once the cause is gone, as the
    // end of this test shows.
    for (const char* name : {"btnNameRelay", "btnNameConnectedRelay", "btnDetails",
                             "btnFieldHistory", "btnCompare", "btnOpenInEditor", "btnExport"})
        EXPECT_FALSE(library->findChild<QPushButton*>(name)->isEnabled()) << name;
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Settings Library")})
        << "the library window adds no box of its own";
    // An unusable library must not take the rest of the program with it: settings files can still
    // be opened.
    EXPECT_TRUE(w->menuAction("mnuFileOpen")->isEnabled());

    // Once the folder is gone, Refresh opens the library.
    ASSERT_TRUE(QDir(defaultLibraryPath()).removeRecursively());
    click(library, "btnRefresh");
    EXPECT_FALSE(problem->isVisible());
    EXPECT_TRUE(library->isUsable());
    // Checked in place of the others because it needs no selected row, and the newly opened
    // library has no relay to select.
    EXPECT_TRUE(library->findChild<QPushButton*>("btnNameConnectedRelay")->isEnabled());
}

} // namespace
