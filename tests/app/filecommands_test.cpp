#include "shellfixture.h"
#include "support/testenv.h"

#include "app/filecommands.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QApplication>
#include <QTabWidget>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <optional>
#include <unistd.h>

using namespace kx7;
using kx7::test::ShellTest;

namespace {

const QByteArray kTocDefaults = "OV = 1, 140, 130, 0\r\n"
                                "UV = 1, 100, 110, 0\r\n"
                                "OF = 1, 610, 605, 0\r\n"
                                "UF1 = 1, 590, 595, 0\r\n"
                                "UF2 = 1, 580, 585, 0\r\n"
                                "OC = 1, 100, 90, 10, 17, 0\r\n"
                                "PHBAL = 0, 10, 5, 1\r\n"
                                "REVPWR = 0, 100, 50, 0\r\n"
                                "REACTI = 0, 20, 15, 0\r\n"
                                "SYNC = 0, 1, 1, 2, 1, 1, 2\r\n"
                                "DBUS = 0, 10\r\n"
                                "CFG = 1, 5, 1\r\n";

QByteArray defaultsFile(const Variant& v) {
    return v.isToc() ? kTocDefaults
                     : QByteArray(kTocDefaults)
                           .replace("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0");
}

// A settings file of other values, each a whole number of relay units.
const QByteArray kChanged = "OV = 0, 150, 140, 5\r\n"
                            "UV = 1, 90, 95, 2\r\n"
                            "OF = 0, 620, 615, 1\r\n"
                            "UF1 = 0, 570, 575, 3\r\n"
                            "UF2 = 1, 560, 565, 4\r\n"
                            "OC = 0, 150, 120, 25, 4, 80\r\n"
                            "PHBAL = 1, 20, 15, 6\r\n"
                            "REVPWR = 1, 200, 150, 7\r\n"
                            "REACTI = 1, 30, 25, 8\r\n"
                            "SYNC = 1, 0, 10, 15, 0, 5, 12\r\n"
                            "DBUS = 1, 120\r\n"
                            "CFG = 0, 1, 4\r\n";

class FileCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
    }

    QString path(const QString& name) const { return m_files.filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    [[nodiscard]] QByteArray readFile(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Answers the next file dialog as a user would: picks the file and presses the button.
    // `confirmOverwrite` stands for the user's yes to the overwrite question.
    static void answer(MainWindow& w, const char* menu, const QString& file,
                       bool confirmOverwrite = false) {
        kx7::test::answerNextFileDialog(file, confirmOverwrite);
        w.menuAction(menu)->trigger();
    }

    static void cancel(MainWindow& w, const char* menu) {
        kx7::test::whenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
        w.menuAction(menu)->trigger();
    }

private:
    QTemporaryDir m_files;
};

TEST_F(FileCommandsTest, savingTheDefaultsWritesTwelveCommandLinesAndNothingElse) {
    for (const Variant* v : allVariants()) {
        auto w = startWindow(*v);
        const QString name = v->programName + ".set";
        answer(*w, "mnuFileSave", path(name));
        EXPECT_EQ(readFile(name), defaultsFile(*v)) << name.toStdString();
    }
}

TEST_F(FileCommandsTest, dialogsOfferTheBuildsFileTypeFromTheProgramFolder) {
    for (const Variant* v : allVariants()) {
        auto w = startWindow(*v);
        for (const char* menu : {"mnuFileOpen", "mnuFileSave"}) {
            QStringList shown;
            QString folder;
            bool asksBeforeOverwrite = false;
            QString suffix = "unset";
            kx7::test::whenShown<QFileDialog>([&](QFileDialog* d) {
                auto* types = d->findChild<QComboBox*>("fileTypeCombo");
                for (int i = 0; types && i < types->count(); ++i)
                    shown << types->itemText(i);
                folder = d->directory().absolutePath();
                asksBeforeOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
                suffix = d->defaultSuffix();
                d->reject();
            });
            w->menuAction(menu)->trigger();
            // The combo box trims the captions' blanks; the filters keep them.
            EXPECT_EQ(shown, QStringList({v->fileTypeLabel.trimmed(), "All Files (*.*)"})) << menu;
            // The program's folder where it can be written (a build), else the home folder.
            EXPECT_EQ(folder, QDir(settingsFileFolder(QCoreApplication::applicationDirPath(),
                                                      QDir::homePath()))
                                  .absolutePath());
            EXPECT_TRUE(asksBeforeOverwrite);
            EXPECT_EQ(suffix, "");
        }
    }
    const QStringList filters = settingsFileFilters(TocVariant());
    EXPECT_TRUE(filters.value(0).startsWith("KX7 File (*.TOC) ("))
        << filters.value(0).toStdString();
    EXPECT_TRUE(filters.value(1).startsWith(" All Files (*.*) ("))
        << filters.value(1).toStdString();
    EXPECT_EQ(settingsFileFolder("/no/such/folder", "/home/u"), "/home/u");
}

TEST_F(FileCommandsTest, lowerCaseFileNamesAreListedUnderTheKx7Type) {
    writeFile("upper.TOC", kTocDefaults);
    writeFile("lower.toc", kTocDefaults);
    writeFile("other.txt", kTocDefaults);
    auto w = startWindow(TocVariant());
    QStringList listed;
    kx7::test::whenShown<QFileDialog>([&](QFileDialog* d) {
        d->setDirectory(path(""));
        auto* model = d->findChild<QFileSystemModel*>();
        const QModelIndex root = model->index(path(""));
        kx7::test::waitUntil([&] { return model->rowCount(root) >= 2; });
        QTest::qWait(100);
        for (int i = 0; i < model->rowCount(root); ++i)
            listed << model->index(i, 0, root).data().toString();
        d->reject();
    });
    w->menuAction("mnuFileOpen")->trigger();
    listed.sort();
    EXPECT_EQ(listed, QStringList({"lower.toc", "upper.TOC"}));
}

struct OpenCase {
    const char* name;
    const Variant* variant;
    QByteArray file;
    std::vector<std::pair<const char*, const char*>> fields; // control, text shown after
    std::vector<std::pair<const char*, int>> groups;         // group, index shown after
    bool inputError;
};

TEST_F(FileCommandsTest, openingSortsLinesByExactKeyOrLoadsTheDefaults) {
    QByteArray reversed;
    for (const QByteArray& line : kChanged.split('\n'))
        if (!line.isEmpty())
            reversed.prepend(line + '\n');
    QByteArray elevenAndBlank = kChanged.left(kChanged.lastIndexOf("CFG")) + "\r\n";
    const std::vector<OpenCase> cases = {
        {"every line, any order",
         &TocVariant(),
         reversed,
         {{"txtOVTripLevel", "150"},
          {"txtOFTripLevel", "62"},
          {"txtTOCTimeDial", "2.5"},
          {"txtTOCVoltRestraint", "80"},
          {"txtSYNCSlipFrequency", ".5"},
          {"txtDBUSVolts", "120"}},
         {{"opOVTripEnabled", 0}, {"opSYNCGenerator", 0}, {"opCFGGVS", 2}},
         false},
        {"CFG = 0, 1, 3",
         &TocVariant(),
         "CFG = 0, 1, 3\r\n",
         {},
         {{"opCFGAutoReset", 0}, {"opCFGCT", 0}, {"opCFGGVS", 1}},
         false},
        {"lower-case key and cfc are no keys",
         &NgfVariant(),
         "ov = 1, 150, 130, 0\r\ncfc=0,1,3\r\nUV = 1, 91, 110, 0\r\n",
         {{"txtOVTripLevel", "140"}, {"txtUVTripLevel", "91"}},
         {{"opCFGCT", 1}},
         false},
        {"OC line in the ground-fault build",
         &NgfVariant(),
         "OC = 0, 150, 120, 25, 4, 80\r\nNGF = 1, 30, 25, 10\r\n",
         {{"txtNGFTripLevel", ".3"}, {"txtNGFTimeDelay", "1"}},
         {{"opNGFTripEnabled", 1}},
         false},
        {"NGF line in the over-current build",
         &TocVariant(),
         "NGF = 0, 30, 25, 10\r\nOC = 1, 150, 120, 25, 4, 80\r\n",
         {{"txtTOCTripLevel", "1.5"}},
         {{"opTOCTripEnabled", 1}},
         false},
        {"LF and lone CR line ends",
         &TocVariant(),
         "OV = 1, 160, 150, 0\nUV = 1, 80, 85, 0\r",
         {{"txtOVTripLevel", "160"}, {"txtUVTripLevel", "80"}},
         {},
         false},
        {"lines after the twelfth are not read",
         &TocVariant(),
         kChanged + "OV = 1, 99, 98, 0\r\n",
         {{"txtOVTripLevel", "150"}},
         {},
         false},
        {"eleven lines and a blank one",
         &TocVariant(),
         elevenAndBlank,
         {{"txtOVTripLevel", "140"}, {"txtTOCTripLevel", "1"}},
         {{"opOVTripEnabled", 1}},
         true},
        {"empty file", &NgfVariant(), "", {{"txtNGFTripLevel", ".25"}}, {}, true},
    };
    for (const OpenCase& c : cases) {
        auto w = startWindow(*c.variant);
        w->setFieldText("txtOVResetLevel", "555"); // an edit a bad file must not keep
        writeFile("case.set", c.file);
        kx7::test::MessageBoxWatcher boxes;
        answer(*w, "mnuFileOpen", path("case.set"));
        for (const auto& [control, text] : c.fields)
            EXPECT_EQ(w->fieldText(control), text) << c.name << ": " << control;
        for (const auto& [group, index] : c.groups)
            EXPECT_EQ(w->selectedIndex(group), index) << c.name << ": " << group;
        ASSERT_EQ(boxes.seen.size(), c.inputError ? 1u : 0u) << c.name;
        if (c.inputError) {
            EXPECT_EQ(boxes.seen[0].title, "File Input Error");
            EXPECT_EQ(boxes.seen[0].text,
                      "Error in reading data from file.  Loading default settings");
            EXPECT_EQ(w->fieldText("txtOVResetLevel"), "130") << c.name;
            EXPECT_EQ(w->settings().SettingsLines[UV], c.variant->defaultSettingsLines[UV]);
        }
    }
}

TEST_F(FileCommandsTest, openThenSaveGivesTheSameBytes) {
    QByteArray ngfChanged =
        QByteArray(kChanged).replace("OC = 0, 150, 120, 25, 4, 80", "NGF = 1, 60, 40, 20");
    for (const Variant* v : allVariants()) {
        const QByteArray original = v->isToc() ? kChanged : ngfChanged;
        writeFile("original.set", original);
        auto w = startWindow(*v);
        answer(*w, "mnuFileOpen", path("original.set"));
        answer(*w, "mnuFileSave", path(v->programName + ".copy"));
        EXPECT_EQ(readFile(v->programName + ".copy"), original) << v->programName.toStdString();
    }
}

TEST_F(FileCommandsTest, cancelledDialogsChangeNoFileButSaveHasEncodedAlready) {
    auto w = startWindow(TocVariant());
    w->setFieldText("txtOVTripLevel", "150");
    cancel(*w, "mnuFileSave");
    EXPECT_EQ(w->settings().SettingsLines[OV], "OV = 1, 150, 130, 0");
    EXPECT_EQ(w->settings().SettingsLines[CFG], "CFG = 1, 5, 1");
    EXPECT_TRUE(QDir(path("")).isEmpty());
    cancel(*w, "mnuFileOpen");
    EXPECT_EQ(w->fieldText("txtOVTripLevel"), "150");
}

// A menu does not move the focus: Save commits the box being edited first, and a refused value
// shows the range message and stops the command before its dialog.
TEST_F(FileCommandsTest, saveCommitsTheFocusedBoxFirstAndStopsWhenItsValueIsRefused) {
    auto w = startWindow(TocVariant());
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->tabMain()->setCurrentIndex(1);
    auto* box = w->findChild<QLineEdit*>("txtOFTripLevel");
    kx7::test::MessageBoxWatcher boxes;
    kx7::test::BeepCounter beeps;
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, "7");

    bool dialogShown = false;
    kx7::test::whenShown<QFileDialog>(
        [&](QFileDialog* d) {
            dialogShown = true;
            d->reject();
        },
        300);
    w->menuAction("mnuFileSave")->trigger();
    ASSERT_TRUE(kx7::test::waitUntil([&] { return boxes.seen.size() == 1; }));
    QTest::qWait(350);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(boxes.seen[0].title, "Input Error");
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(box->text(), "61");
    EXPECT_EQ(w->settings().SettingsLines[OF], "of=1,610,605,0") << "save did not encode";

    ASSERT_TRUE(kx7::test::waitUntil([&] { return box->hasFocus(); }));
    box->selectAll();
    QTest::keyClicks(box, "60.5");
    cancel(*w, "mnuFileSave");
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(w->settings().SettingsLines[OF], "OF = 1, 605, 605, 0");
}

// Ways a save can fail; each must leave the old file whole and tell the user.
enum class Failure { FileSizeLimit, ReadOnlyFolder };

TEST_F(FileCommandsTest, failedSaveKeepsTheOldFileAndSaysSo) {
    for (Failure failure : {Failure::FileSizeLimit, Failure::ReadOnlyFolder}) {
        const QString folder = failure == Failure::FileSizeLimit ? "full" : "readonly";
        ASSERT_TRUE(QDir(path("")).mkpath(folder));
        const QString name = folder + "/settings.TOC";
        writeFile(name, kChanged);
        auto w = startWindow(TocVariant());
        kx7::test::MessageBoxWatcher boxes;
        std::optional<kx7::test::FileSizeLimit> limit;
        if (failure == Failure::FileSizeLimit) {
            limit.emplace(64); // smaller than the file
        } else {
            QFile::setPermissions(path(folder), QFile::ReadOwner | QFile::ExeOwner);
            if (geteuid() == 0) {
                QFile::setPermissions(path(folder),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                continue; // root writes anywhere: only the size limit can make a save fail
            }
        }
        answer(*w, "mnuFileSave", path(name), true);
        limit.reset();
        QFile::setPermissions(path(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(readFile(name), kChanged) << folder.toStdString();
        ASSERT_EQ(boxes.seen.size(), 1u) << folder.toStdString();
        EXPECT_EQ(boxes.seen[0].title, "File Output Error");
        EXPECT_TRUE(boxes.seen[0].text.startsWith("Error in writing data to file.\n"));
        EXPECT_TRUE(boxes.seen[0].text.contains(path(name)));
        EXPECT_EQ(QDir(path(folder)).entryList(QDir::Files), QStringList({"settings.TOC"}))
            << "no temporary file left behind";
    }
}

} // namespace
