// The Tools menu through the real started window: Compare with a file, Check Settings and the
// way it takes the user to a box, the transfer record viewer.

#include "shellfixture.h"
#include "support/testenv.h"

#include "app/toolwindows.h"
#include "editor/editorcontroller.h"
#include "link/transferrecord.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace kx7;
using kx7::test::ShellTest;

namespace {

// The UV trip of 110 stands above its reset of 100, and PHBAL's trip of -999 and reset of 0 both
// miss the range of 5 to 100 V: three problems from two lines. PHBAL's first field is 0, yet its
// levels are still judged.
const QByteArray kFileWithProblems = "PHBAL = 0, -999, 0, 0\r\nUV = 1, 110, 100, 0\r\n";

// Points the data folder at a temporary one, so that the transfer record a window shows is the
// test's own and starts out empty. The variable is set in SetUp, before a test body starts its
// window.
class ToolsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        m_savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_files.filePath("data").toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedData); }

    // The bytes reach the disk when the QFile goes out of scope on return, so the path can be
    // handed straight to a file dialog. An existing file of that name is overwritten.
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(m_files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    [[nodiscard]] QString path(const QString& name) const { return m_files.filePath(name); }

    // File > Open of a file, as the user does it.
    static void openFile(MainWindow& w, const QString& file) {
        kx7::test::answerNextFileDialog(file);
        w.menuAction("mnuFileOpen")->trigger();
    }

    // A value typed into a box and committed with Tab, as the user does it.
    static void type(MainWindow& w, const char* box, const char* text) {
        auto* field = w.findChild<QLineEdit*>(box);
        w.activateWindow();
        // A widget on a hidden tab page cannot take the keyboard focus, so its page is brought
        // forward before the box is focused.
        revealPage(field);
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }

private:
    QTemporaryDir m_files;
    QByteArray m_savedData;
};

TEST_F(ToolsTest, toolsMenuStandsBeforeAboutAndLeavesTheOtherMenusAlone) {
    auto w = startWindow(TocVariant());
    QStringList menus;
    for (QAction* a : w->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Communications", "&Meter", "&Tools", "&About"}));
    QStringList items;
    // Separators become "-" and a disabled entry gets " (off)", so one list comparison covers
    // order, grouping and the state before a relay has been read.
    for (QAction* a : w->findChild<QMenu*>("mnuTools")->actions())
        items << (a->isSeparator() ? "-" : a->text() + (a->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(items,
              QStringList({"&Compare...", "Check &Settings", "-", "Send C&hanged Lines (off)",
                           "&Verify Relay (off)", "-", "Transfer &Record", "Settings &Library", "-",
                           "Record &Metering... (off)", "Metering &Trend", "&Link Trace"}));
}

TEST_F(ToolsTest, compareTheEditorWithAFileAndSaveTheComparison) {
    for (const Variant* v : allVariants()) {
        auto w = startWindow(*v);
        type(*w, "txtOVTripLevel", "150");
        // mid(1) drops the first character of the pattern so that the rest serves as the file's
        // extension. The values differ from the editor in two trip levels: OV 140 against the
        // typed 150, UV 95 against 100.
        const QString settingsFile = writeFile("relay" + v->filePattern.mid(1),
                                               "OV = 1, 140, 130, 0\r\nUV = 1, 95, 110, 0\r\n");
        const QString textFile = path(v->programName + "-comparison.txt");
        QString status;
        QStringList marked;
        QString header;
        // Registered before the action is triggered, because the dialog has to be operated and
        // closed from inside. What the lambda sees is copied into the locals above, which outlive
        // the dialog and are compared after the trigger.
        kx7::test::whenShown<CompareDialog>([&](CompareDialog* d) {
            // No relay received yet: the dialog offers the editor against a file.
            EXPECT_EQ(d->findChild<QComboBox*>("cboFirst")->currentText(), "Editor");
            EXPECT_EQ(d->findChild<QComboBox*>("cboSecond")->currentText(), "Settings File");
            EXPECT_FALSE(d->findChild<QPushButton*>("btnGetFromRelay")->isEnabled());
            kx7::test::answerNextFileDialog(settingsFile);
            QTest::mouseClick(d->findChild<QPushButton*>("btnChooseFile"), Qt::LeftButton);
            status = d->findChild<QLabel*>("lblDifferences")->text();
            auto* table = d->findChild<QTableWidget*>("tblComparison");
            header = table->horizontalHeaderItem(2)->text();
            // A bold first column marks a differing row; collecting just these as "name: first |
            // second" leaves the equal and absent rows out of the comparison below.
            for (int row = 0; row < table->rowCount(); ++row)
                if (table->item(row, 0)->font().bold())
                    marked << table->item(row, 0)->text() + ": " + table->item(row, 1)->text() +
                                  " | " + table->item(row, 2)->text();
            kx7::test::answerNextFileDialog(textFile);
            QTest::mouseClick(d->findChild<QPushButton*>("btnSaveText"), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        });
        w->menuAction("mnuToolsCompare")->trigger();
        // The file names only two elements: the others are absent there, not different.
        EXPECT_EQ(status, "2 differences");
        EXPECT_EQ(marked, QStringList({"Over Voltage Trip Level: 150 V | 140 V",
                                       "Under Voltage Trip Level: 100 V | 95 V"}));
        EXPECT_EQ(header, QFileInfo(settingsFile).fileName());
        QFile saved(textFile);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << textFile.toStdString();
        const QString text = QString::fromUtf8(saved.readAll());
        EXPECT_TRUE(text.startsWith("Settings compared: Editor | " + header + "\n2 differences\n"))
            << text.toStdString();
        // The saved text marks a differing line with "* " and indents the others by two blanks.
        EXPECT_TRUE(text.contains("\n* Under Voltage Trip Level: 100 V | 95 V\n"));
        EXPECT_TRUE(text.contains("\n* Over Voltage Trip Level: 150 V | 140 V\n"));
        EXPECT_TRUE(text.contains("\n  Over Frequency Trip Level: 61 Hz | absent\n"));
    }
}

TEST_F(ToolsTest, checkSettingsListsWhatAFileBroughtAndTakesTheUserToEachBox) {
    auto w = startWindow(TocVariant());
    w->show();
    openFile(*w, writeFile("bad.TOC", kFileWithProblems));
    w->menuAction("mnuToolsCheckSettings")->trigger();
    CheckSettingsWindow* check = w->settingsCheckWindow();
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(check->isVisible());
    QListWidget* list = check->list();
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    // The file names PHBAL first, yet the UV problem heads the list: here a trip level at odds
    // with its reset level comes before the values out of range.
    EXPECT_EQ(rows, QStringList({"Under Voltage: Trip Level 110 V is above Reset Level 100 V",
                                 "Phase Balance Trip Level: -999 V is outside 5 to 100 V",
                                 "Phase Balance Reset Level: 0 V is outside 5 to 100 V"}));
    EXPECT_EQ(check->findChild<QLabel*>("lblProblems")->text(), "3 problems found");

    struct Visit {
        int row;
        const char* box;
        int tab;
    };
    // Going to tab 2 first makes the visit to tab 0 a real change of page, even if the window
    // opened on tab 0.
    for (const Visit& visit : {Visit{1, "txtPHBALTripLevel", 2}, Visit{0, "txtUVTripLevel", 0}}) {
        QListWidgetItem* item = list->item(visit.row);
        // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not
        // to the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        auto* box = w->findChild<QLineEdit*>(visit.box);
        EXPECT_TRUE(kx7::test::waitUntil([&] { return box->hasFocus(); })) << visit.box;
        EXPECT_EQ(w->tabMain()->currentIndex(), visit.tab) << visit.box;
    }

    // Corrected values leave nothing to list.
    type(*w, "txtUVTripLevel", "90");
    type(*w, "txtPHBALTripLevel", "20");
    type(*w, "txtPHBALResetLevel", "10");
    // 90 is below the UV reset of 100, and 20 and 10 lie within 5 to 100 V. The list is read again
    // after the button has asked for a new check.
    QTest::mouseClick(check->findChild<QPushButton*>("btnCheckAgain"), Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(check->findChild<QLabel*>("lblProblems")->text(), "No problems found");
}

TEST_F(ToolsTest, transferRecordIsShownAsPlainText) {
    auto w = startWindow(TocVariant());
    QString shown;
    kx7::test::whenShown<QDialog>([&](QDialog* d) {
        shown = d->findChild<QPlainTextEdit*>("txtRecord")->toPlainText();
        d->reject();
    });
    w->menuAction("mnuToolsTransferRecord")->trigger();
    EXPECT_TRUE(shown.startsWith("No transfers recorded yet")) << shown.toStdString();

    // The program name has to be the one the window's build records under, or the viewer would
    // find no record. Text that looks like markup shows whether the record is displayed literally.
    ASSERT_TRUE(appendTransferRecord("Tlntoc32", "<b>first</b> | Send To Relay"));
    kx7::test::whenShown<QDialog>([&](QDialog* d) {
        shown = d->findChild<QPlainTextEdit*>("txtRecord")->toPlainText();
        d->reject();
    });
    w->menuAction("mnuToolsTransferRecord")->trigger();
    EXPECT_EQ(shown, "<b>first</b> | Send To Relay\n");
}

// A line far wider than the window, with a path that has no blank in it, is wrapped: nothing
// of it lies beyond the view's right edge.
TEST_F(ToolsTest, transferRecordWrapsLongLinesInsteadOfScrollingSideways) {
    auto w = startWindow(TocVariant());
    // The 160 letters form one word without a break, so wrapping at blanks alone would leave it
    // wider than the view.
    const QString line = "2026-12-13 21:30:05 | Send To Relay | port 1 | confirmed: OV, UV, OF, "
                         "UF1, UF2, OC, PHBAL, REVPWR, REACT, SYNC, DBUS, CFG | as found: " +
                         QDir::tempPath() + "/" + QString(160, u'x') + ".TOC";
    ASSERT_TRUE(appendTransferRecord("Tlntoc32", line));
    // Neither start value passes the checks at the end, so a dialog that was never shown cannot
    // look like success.
    int sideways = -1;
    int lines = 0;
    kx7::test::whenShown<QDialog>([&](QDialog* d) {
        auto* text = d->findChild<QPlainTextEdit*>("txtRecord");
        // The view is measured after exposure, since the scroll range and the line breaks depend
        // on its real width.
        QTest::qWaitForWindowExposed(d);
        sideways = text->horizontalScrollBar()->maximum();
        lines = text->document()->firstBlock().layout()->lineCount();
        d->reject();
    });
    w->menuAction("mnuToolsTransferRecord")->trigger();
    EXPECT_EQ(sideways, 0);
    EXPECT_GE(lines, 2);
}

} // namespace
