/*
 * Drives the Open and Save commands of the main window through their real file dialogs, in a
 * temporary folder that belongs to one test. A helper registers the answer to the dialog, then
 * triggers the menu action, which blocks until the dialog has closed; afterwards the test compares
 * the boxes' texts, the encoded settings lines, the message boxes and the bytes on disk. The later
 * tests take away permissions, cap the file size or add links, to tell a save that replaces the
 * file from one that rewrites it in place.
 */
#include "shellfixture.h"
#include "support/testenv.h"

#include "app/filecommands.h"
#include "settings/settingsfile.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx7;
using kx7::test::kTocDefaults;
using kx7::test::ShellTest;

namespace {

// The expected bytes are the over-current file with just the element 5 line exchanged for the
// ground-fault build. replace() changes its object, hence the copy of the shared constant.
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

// QTemporaryDir deletes the folder with its contents when the fixture is destroyed, so tests share
// no files. Setup stops at once if the folder could not be made.
class FileCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
    }

    // An empty name gives the folder itself, which several tests rely on.
    QString path(const QString& name) const { return m_files.filePath(name); }

    // Lets an unprivileged user reach the files of the test (a temporary folder is its owner's).
    void openToUnprivilegedUser() const {
        // Others may list and enter the folder but not create files directly in it; tests that
        // need more hand a subfolder to that user.
        QFile::setPermissions(m_files.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther);
    }

    // stat follows symbolic links, so a link reports the inode of its target. 0 means that the
    // file could not be examined.
    [[nodiscard]] ino_t inode(const QString& name) const {
        struct stat info {};
        return ::stat(QFile::encodeName(path(name)).constData(), &info) == 0 ? info.st_ino : 0;
    }

    // The assertion leaves just this helper, not the calling test. The file is flushed and closed
    // when it goes out of scope, so it can be opened right after the call.
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The marker keeps a file that cannot be opened distinct from one that exists but is empty.
    [[nodiscard]] QByteArray readFile(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Answers the next file dialog as a user would: picks the file and presses the button.
    // `confirmOverwrite` stands for the user's yes to the overwrite question.
    static void answer(MainWindow& w, const char* menu, const QString& file,
                       bool confirmOverwrite = false) {
        // The answer has to be in place first: the trigger on the next line does not return while
        // the dialog is open.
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

// The variant holds its defaults in compact form, such as "ov=1,140,130,0", while the file has "OV
// = 1, 140, 130, 0". Comparing whole files also covers the line ends and anything written after
// the last line.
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
            // Starts as a non-empty text, so the empty suffix expected below proves that the
            // dialog was really shown and asked.
            QString suffix = "unset";
            kx7::test::whenShown<QFileDialog>([&](QFileDialog* d) {
                // If the combo box is not found the list stays empty, and the comparison below
                // fails instead of the test crashing.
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
    // Here the filter texts are checked before a combo box trims them: the second begins with a
    // blank.
    const QStringList filters = settingsFileFilters(TocVariant());
    EXPECT_TRUE(filters.value(0).startsWith("KX7 File (*.TOC) ("))
        << filters.value(0).toStdString();
    EXPECT_TRUE(filters.value(1).startsWith(" All Files (*.*) ("))
        << filters.value(1).toStdString();
    // A program folder that does not exist cannot be written, so the home folder is taken.
    EXPECT_EQ(settingsFileFolder("/no/such/folder", "/home/u"), "/home/u");
}

// The filter pattern is "*.TOC", yet a file ending in .toc must be offered as well, on file
// systems that tell the two apart. The .txt file shows that the filter is still at work.
TEST_F(FileCommandsTest, lowerCaseFileNamesAreListedUnderTheKx7Type) {
    writeFile("upper.TOC", kTocDefaults);
    writeFile("lower.toc", kTocDefaults);
    writeFile("other.txt", kTocDefaults);
    auto w = startWindow(TocVariant());
    QStringList listed;
    kx7::test::whenShown<QFileDialog>([&](QFileDialog* d) {
        auto* model = d->findChild<QFileSystemModel*>();
        // The dialog starts elsewhere: the folder is read anew, and said to be loaded once all
        // its entries are in the model.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        // The spy is created before this call, since the signal could otherwise be missed.
        d->setDirectory(path(""));
        const QModelIndex root = model->index(path(""));
        // Both sides are compared in canonical form, because the temporary folder's path may
        // contain a symbolic link or end in a slash.
        const QString folder = QFileInfo(path("")).canonicalFilePath();
        EXPECT_TRUE(kx7::test::waitUntil([&] {
            return std::any_of(loaded.begin(), loaded.end(),
                               [&](const QList<QVariant>& args) {
                                   return QFileInfo(args.value(0).toString()).canonicalFilePath() ==
                                          folder;
                               }) &&
                   model->rowCount(root) >= 2;
        })) << "the folder was never listed";
        for (int i = 0; i < model->rowCount(root); ++i)
            listed << model->index(i, 0, root).data().toString();
        d->reject();
    });
    w->menuAction("mnuFileOpen")->trigger();
    // Sorted here so that the result does not depend on the order in which the model holds its
    // rows.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"lower.toc", "upper.TOC"}));
}

// One file to open and the state expected afterwards. Controls that matter are listed by name; the
// last two members have defaults, so a case that expects no unread lines can leave them out.
struct OpenCase {
    const char* name;
    const Variant* variant;
    QByteArray file;
    std::vector<std::pair<const char*, const char*>> fields; // control, text shown after
    std::vector<std::pair<const char*, int>> groups;         // group, index shown after
    bool inputError;
    QStringList unread = {};          // lines the "File Input" box names as not read
    const char* otherBuild = nullptr; // the program that box names for the file, if any
};

TEST_F(FileCommandsTest, openingSortsLinesByExactKeyOrLoadsTheDefaults) {
    // Splitting at LF leaves the CR on each piece, so putting LF back restores CR LF. The empty
    // piece after the last line is skipped, and prepending turns the order round: CFG comes first,
    // OV last.
    QByteArray reversed;
    for (const QByteArray& line : kChanged.split('\n'))
        if (!line.isEmpty())
            reversed.prepend(line + '\n');
    // Cuts the file before its CFG line, leaving eleven lines, and puts a blank line in the
    // twelfth place. Being short is no error in itself, as the case with a lone CFG line shows.
    QByteArray elevenAndBlank = kChanged.left(kChanged.lastIndexOf("CFG")) + "\r\n";
    // Files hold whole relay units, boxes show the scaled value: OF 620 reads 62, time dial 25
    // reads 2.5, OC 150 reads 1.5 and NGF 30 reads .3. Controls whose line is not in the file keep
    // their defaults. In the case with 1e400, too large for a double, the reset box even keeps the
    // 555 typed before opening, while the 150 on the same line is taken.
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
         false,
         {"ov = 1, 150, 130, 0", "cfc=0,1,3"}},
        {"OC line in the ground-fault build",
         &NgfVariant(),
         "OC = 0, 150, 120, 25, 4, 80\r\nNGF = 1, 30, 25, 10\r\n",
         {{"txtNGFTripLevel", ".3"}, {"txtNGFTimeDelay", "1"}},
         {{"opNGFTripEnabled", 1}},
         false,
         {"OC = 0, 150, 120, 25, 4, 80"},
         "Tlntoc32"},
        {"NGF line in the over-current build",
         &TocVariant(),
         "NGF = 0, 30, 25, 10\r\nOC = 1, 150, 120, 25, 4, 80\r\n",
         {{"txtTOCTripLevel", "1.5"}},
         {{"opTOCTripEnabled", 1}},
         false,
         {"NGF = 0, 30, 25, 10"},
         "Kx7tln32"},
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
        {"numbers too large to hold keep what the boxes showed",
         &TocVariant(),
         "OV = 1e400, 150, 1e400, 0\r\nDBUS = 1, 1e999\r\n",
         {{"txtOVTripLevel", "150"}, {"txtOVResetLevel", "555"}, {"txtDBUSVolts", "10"}},
         {{"opOVTripEnabled", 1}, {"opDBUSTripEnabled", 1}},
         false},
        {"a line too long to be a settings line",
         &TocVariant(),
         "OV = 1, 150, 130, 0" + QByteArray(kMaxFileLineLength, ' ') + "\r\nUV = 1, 91, 110, 0\r\n",
         {{"txtOVTripLevel", "140"}, {"txtUVTripLevel", "100"}},
         {},
         true},
        {"eleven lines and a blank one",
         &TocVariant(),
         elevenAndBlank,
         {{"txtOVTripLevel", "140"}, {"txtTOCTripLevel", "1"}},
         {{"opOVTripEnabled", 1}},
         true},
        {"empty file", &NgfVariant(), "", {{"txtNGFTripLevel", ".25"}}, {}, true},
        {"a binary file holding NULs",
         &TocVariant(),
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00\x00\x00\r\n\x00\xff\x00\r\n\x00",
                    18),
         {{"txtOVTripLevel", "140"}}, // holds no key: no line is taken from it
         {},
         false},
    };
    for (const OpenCase& c : cases) {
        auto w = startWindow(*c.variant);
        w->setFieldText("txtOVResetLevel", "555"); // an edit a bad file must not keep
        writeFile("case.set", c.file);
        // Created before the command, because a message box appears while the menu action is still
        // running.
        kx7::test::MessageBoxWatcher boxes;
        answer(*w, "mnuFileOpen", path("case.set"));
        for (const auto& [control, text] : c.fields)
            EXPECT_EQ(w->fieldText(control), text) << c.name << ": " << control;
        for (const auto& [group, index] : c.groups)
            EXPECT_EQ(w->selectedIndex(group), index) << c.name << ": " << group;
        // A case gives one box at most, for an error or for unread lines. This has to be an
        // assertion, as the code below indexes the first box.
        ASSERT_EQ(boxes.seen.size(), c.inputError || !c.unread.isEmpty() ? 1u : 0u) << c.name;
        if (!c.unread.isEmpty()) {
            EXPECT_EQ(boxes.seen[0].title, "File Input");
            // Split into lines so that contains() compares whole lines: the unread line must be
            // there complete, after three blanks, not as part of a longer one.
            const QStringList shown = boxes.seen[0].text.split(u'\n');
            for (const QString& line : c.unread)
                EXPECT_TRUE(shown.contains(QStringLiteral("   ") + line)) << c.name;
            // The hint to use the other program appears only when a line belongs to that build's
            // element 5, not for just any unread line.
            EXPECT_EQ(boxes.seen[0].text.contains(QStringLiteral("open it with")),
                      c.otherBuild != nullptr);
            if (c.otherBuild)
                EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromLatin1(c.otherBuild)));
        }
        if (c.inputError) {
            EXPECT_EQ(boxes.seen[0].title, "File Input Error");
            EXPECT_EQ(boxes.seen[0].text,
                      "Error in reading data from file.  Loading default settings");
            // The 130 is the default from "ov=1,140,130,0": after an error the typed 555 is gone.
            EXPECT_EQ(w->fieldText("txtOVResetLevel"), "130") << c.name;
            // The stored line is the variant's compact text again, so the defaults were put back
            // in the settings as well as in the boxes.
            EXPECT_EQ(w->settings().SettingsLines[UV], c.variant->defaultSettingsLines[UV]);
        }
    }
}

// 50 MB without a line end (a sparse file: no disk is spent) is one unreadable line, found
// without reading the rest.
TEST_F(FileCommandsTest, openingAHugeFileWithoutLineEndsLoadsTheDefaults) {
    {
        QFile file(path("huge.TOC"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 50 shifted left by 20 is 52,428,800 bytes. The extension reads as NUL bytes, so there is
        // no CR or LF to end the line.
        ASSERT_TRUE(file.resize(qint64(50) << 20));
    }
    auto w = startWindow(TocVariant());
    w->setFieldText("txtOVResetLevel", "555");
    kx7::test::MessageBoxWatcher boxes;
    answer(*w, "mnuFileOpen", path("huge.TOC"));
    ASSERT_EQ(boxes.titles(), QStringList({"File Input Error"}));
    EXPECT_EQ(w->fieldText("txtOVResetLevel"), "130");
}

// This works because each value in the file is a whole number of relay units; nothing is lost when
// it is scaled for the box and back.
TEST_F(FileCommandsTest, openThenSaveGivesTheSameBytes) {
    QByteArray ngfChanged =
        QByteArray(kChanged).replace("OC = 0, 150, 120, 25, 4, 80", "NGF = 1, 60, 40, 20");
    for (const Variant* v : allVariants()) {
        const QByteArray original = v->isToc() ? kChanged : ngfChanged;
        writeFile("original.set", original);
        auto w = startWindow(*v);
        answer(*w, "mnuFileOpen", path("original.set"));
        // Saved under a new name, so a save that did nothing leaves a missing file and not an
        // untouched one that would compare equal.
        answer(*w, "mnuFileSave", path(v->programName + ".copy"));
        EXPECT_EQ(readFile(v->programName + ".copy"), original) << v->programName.toStdString();
    }
}

TEST_F(FileCommandsTest, cancelledDialogsChangeNoFileButSaveHasEncodedAlready) {
    auto w = startWindow(TocVariant());
    w->setFieldText("txtOVTripLevel", "150");
    cancel(*w, "mnuFileSave");
    // Encoding happens before the dialog opens, so the edit is in the settings lines although the
    // user cancelled.
    EXPECT_EQ(w->settings().SettingsLines[OV], "OV = 1, 150, 130, 0");
    // Lines that were not edited are encoded too: this one has changed from compact to spaced
    // form.
    EXPECT_EQ(w->settings().SettingsLines[CFG], "CFG = 1, 5, 1");
    EXPECT_TRUE(QDir(path("")).isEmpty());
    // Opening, by contrast, touches nothing until a file is chosen, so the edited box keeps its
    // text.
    cancel(*w, "mnuFileOpen");
    EXPECT_EQ(w->fieldText("txtOVTripLevel"), "150");
}

// A menu does not move the focus: Save commits the box being edited first, and a refused value
// shows the range message and stops the command before its dialog.
TEST_F(FileCommandsTest, saveCommitsTheFocusedBoxFirstAndStopsWhenItsValueIsRefused) {
    auto w = startWindow(TocVariant());
    w->show();
    // A widget has keyboard focus only while its window is active, and the test depends on a box
    // that really holds it.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The frequency boxes are on the second tab, and a box on a hidden page cannot take the focus.
    w->tabMain()->setCurrentIndex(1);
    auto* box = w->findChild<QLineEdit*>("txtOFTripLevel");
    kx7::test::MessageBoxWatcher boxes;
    kx7::test::BeepCounter beeps;
    // Focus by Tab makes QLineEdit select its whole text, so the 7 typed next replaces the 61
    // instead of being added to it.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, "7");

    bool dialogShown = false;
    // Waits for a dialog that should not come, for at most 300 ms, and would close it so that a
    // failure does not block the test.
    kx7::test::whenShown<QFileDialog>(
        [&](QFileDialog* d) {
            dialogShown = true;
            d->reject();
        },
        300);
    w->menuAction("mnuFileSave")->trigger();
    ASSERT_TRUE(kx7::test::waitUntil([&] { return boxes.seen.size() == 1; }));
    // Past the watcher's 300 ms: a dialog shown after the box would have been seen by now.
    ASSERT_TRUE(kx7::test::waitPastTimeOut(300));
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(boxes.seen[0].title, "Input Error");
    EXPECT_EQ(beeps.count(), 1);
    // The refused 7 is replaced by the last good value, 61, which is 610 in the settings line.
    EXPECT_EQ(box->text(), "61");
    EXPECT_EQ(w->settings().SettingsLines[OF], "of=1,610,605,0") << "save did not encode";

    // The focus may return to the box only after the message has closed, hence the wait before
    // typing again.
    ASSERT_TRUE(kx7::test::waitUntil([&] { return box->hasFocus(); }));
    box->selectAll();
    QTest::keyClicks(box, "60.5");
    // An accepted value goes on to the dialog: 60.5 hertz is encoded as 605 although the save
    // itself is cancelled.
    cancel(*w, "mnuFileSave");
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(w->settings().SettingsLines[OF], "OF = 1, 605, 605, 0");
}

// Ways a save can fail before it has written anything; each must leave the old file whole and
// tell the user.
enum class Failure { FileSizeLimit, ReadOnlyFileInReadOnlyFolder };

TEST_F(FileCommandsTest, failedSaveKeepsTheOldFileAndSaysSo) {
    openToUnprivilegedUser();
    for (Failure failure : {Failure::FileSizeLimit, Failure::ReadOnlyFileInReadOnlyFolder}) {
        const QString folder = failure == Failure::FileSizeLimit ? "full" : "readonly";
        const QString name = folder + "/settings.TOC";
        ASSERT_TRUE(QDir(path("")).mkpath(folder));
        writeFile(name, kChanged);
        // Folder and file both go to the unprivileged user, so that in the second case the
        // permission bits alone forbid the save and not the ownership.
        ASSERT_TRUE(kx7::test::UnprivilegedUser::own(path(folder)));
        ASSERT_TRUE(kx7::test::UnprivilegedUser::own(path(name)));
        auto w = startWindow(TocVariant());
        kx7::test::MessageBoxWatcher boxes;
        // The limit lasts for this block only; the rest of the test can write files of normal size
        // again.
        if (failure == Failure::FileSizeLimit) {
            kx7::test::FileSizeLimit limit(64); // smaller than the file
            answer(*w, "mnuFileSave", path(name), true);
        } else {
            QFile::setPermissions(path(name), QFile::ReadOwner);
            // The folder's bits rule out a new file beside the old one, and the file's own bits
            // rule out writing in place, so neither way of saving is left.
            QFile::setPermissions(path(folder), QFile::ReadOwner | QFile::ExeOwner);
            // Needed because root is not held back by permission bits. It is taken on after the
            // permissions are set and ends with the block, before they are restored.
            kx7::test::UnprivilegedUser user;
            answer(*w, "mnuFileSave", path(name), true);
        }
        // Gives the write bit back, without which the owner could not remove the folder's contents
        // when the test ends.
        QFile::setPermissions(path(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(readFile(name), kChanged) << folder.toStdString();
        ASSERT_EQ(boxes.seen.size(), 1u) << folder.toStdString();
        EXPECT_EQ(boxes.seen[0].title, "File Output Error");
        EXPECT_EQ(boxes.seen[0].text, "Error in writing data to file.\n  " + path(name) +
                                          "\nThe settings were not saved; the file was left as it "
                                          "was.");
        // The failed attempt must also clean up after itself: the folder still holds the one file
        // it had.
        EXPECT_EQ(QDir(path(folder)).entryList(QDir::Files), QStringList({"settings.TOC"}))
            << "no temporary file left behind";
    }
}

// A folder the user cannot write may hold a file the user can: the save rewrites that file in
// place, and every name of the file (a hard link, a symbolic link) sees the new contents. Where
// the folder can be written and the file has one name, the new file still replaces the old one.
TEST_F(FileCommandsTest, aFileTheUserCanWriteIsSavedWhateverItsFolderAndItsLinks) {
    struct Case {
        const char* savedAs;
        bool replaced; // a new file took the old one's place (another inode)
    };
    const Case cases[] = {
        {"locked/settings.TOC", false},
        {"open/soft.TOC", false},
        {"open/hard.TOC", false},
        {"open/alone.TOC", true},
    };
    openToUnprivilegedUser();
    // The whole set of files is built again for each round, since the save before it has changed
    // their contents.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedAs);
        ASSERT_TRUE(QDir(path("")).mkpath("locked"));
        ASSERT_TRUE(QDir(path("")).mkpath("open"));
        for (const char* name : {"locked/settings.TOC", "open/alone.TOC"}) {
            // Removing first gives the name a new file; writing over the old one would keep its
            // inode and any second name it has.
            QFile::remove(path(name));
            writeFile(name, kChanged);
        }
        // Both link names must be free, since creating a link fails when the name is already
        // taken.
        QFile::remove(path("open/hard.TOC"));
        QFile::remove(path("open/soft.TOC"));
        // The file now has two names. Replacing the one in the open folder would leave the other
        // with the old contents, so this case needs a write in place although its folder can be
        // written.
        ASSERT_EQ(::link(QFile::encodeName(path("locked/settings.TOC")).constData(),
                         QFile::encodeName(path("open/hard.TOC")).constData()),
                  0);
        // The relative target is resolved from the link's own folder, open, and so leads to the
        // file in locked.
        ASSERT_TRUE(QFile::link("../locked/settings.TOC", path("open/soft.TOC")));
        // The hard link is not listed because it shares its inode, and with it the owner, with
        // locked/settings.TOC.
        for (const char* name :
             {"locked", "open", "locked/settings.TOC", "open/alone.TOC", "open/soft.TOC"})
            ASSERT_TRUE(kx7::test::UnprivilegedUser::own(path(name)));
        // No new file can be created in the locked folder from here on, so the file in it can be
        // saved only in place.
        QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner);
        // For the symbolic link this is the inode of the file it leads to, which a save in place
        // must keep.
        const ino_t inodeBefore = inode(c.savedAs);

        auto w = startWindow(TocVariant());
        kx7::test::MessageBoxWatcher boxes;
        {
            kx7::test::UnprivilegedUser user;
            answer(*w, "mnuFileSave", path(c.savedAs), true);
        }
        QFile::setPermissions(path("locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_EQ(readFile(c.savedAs), kTocDefaults);
        if (!c.replaced) {
            // One save, whichever name it went through, must be visible under the other two names
            // as well.
            for (const char* name : {"locked/settings.TOC", "open/hard.TOC", "open/soft.TOC"})
                EXPECT_EQ(readFile(name), kTocDefaults) << name;
        }
        EXPECT_EQ(inode(c.savedAs) != inodeBefore, c.replaced);
        // Following the link is right; putting a regular file in its place would pass the content
        // check on the saved name but break the link.
        EXPECT_TRUE(QFileInfo(path("open/soft.TOC")).isSymLink());
        EXPECT_EQ(QDir(path("locked")).entryList(QDir::Files), QStringList({"settings.TOC"}));
    }
}

// In place there is no old file to fall back on: a write that fails part way is reported as such.
TEST_F(FileCommandsTest, aFailedWriteInPlaceSaysTheFileMayBeIncomplete) {
    openToUnprivilegedUser();
    ASSERT_TRUE(QDir(path("")).mkpath("locked"));
    writeFile("locked/settings.TOC", kChanged);
    ASSERT_TRUE(kx7::test::UnprivilegedUser::own(path("locked")));
    ASSERT_TRUE(kx7::test::UnprivilegedUser::own(path("locked/settings.TOC")));
    // The folder is closed but the file stays writable, which forces the save to work in place.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner);
    auto w = startWindow(TocVariant());
    kx7::test::MessageBoxWatcher boxes;
    {
        // The write may begin but is stopped at 64 bytes, so this fails part way and not at
        // opening as a read-only file would.
        kx7::test::FileSizeLimit limit(64);
        kx7::test::UnprivilegedUser user;
        answer(*w, "mnuFileSave", path("locked/settings.TOC"), true);
    }
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(boxes.titles(), QStringList({"File Output Error"}));
    EXPECT_TRUE(boxes.seen[0].text.endsWith(
        "\nThe settings were not saved completely; the file may be incomplete."));
    // The old contents are gone and just the first 64 bytes of the new ones arrived, which is why
    // the message must not claim that the file was left as it was.
    EXPECT_EQ(readFile("locked/settings.TOC"), kTocDefaults.left(64));
}

} // namespace
