// The settings library as the window fills it: the real started window against the relay
// simulator on a pseudo-terminal, its records read back from the library file.

#include "app/shellfixture.h"
#include "app/windowlibrary.h"
#include "library/journal.h"
#include "library/sqlitestore.h"
#include "link/communicationsdialog.h"
#include "link/linkdefaults.h"
#include "link/transferrecord.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;
using library::SnapshotKind;
using library::SnapshotRow;

namespace {

// The build comes first and the extra arguments follow unchanged, so a TOC variant with
// {"--options", "1983"} gives --build TOC --options 1983.
QStringList simulatorArguments(const Variant& variant, QStringList more = {}) {
    return QStringList{QStringLiteral("--build"),
                       variant.isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF")} +
           more;
}

// Fixture for one window and its library. A test calls start() first, since window() and data()
// dereference m_window; plugIn() then points Comm 1 at a simulator and initialize() logs on
// through the real dialog. Work goes through trigger() and typeOver(), and settled() has to return
// true before openLibrary() reads the file, or records still being written would be missed.
class WindowLibraryTest : public ::testing::Test {
protected:
    void start(const Variant& variant, MainWindowOptions options = {kShortSplashMs}) {
        // The old window is gone before the new one is built; assigning alone would construct the
        // second while the first still lived.
        m_window.reset();
        m_window = std::make_unique<StartedWindow>(variant, QByteArray(), options);
        QObject::connect(window().library(), &WindowLibrary::recorded, &window(),
                         [this] { ++m_results; });
        window().show();
        window().activateWindow();
        (void)QTest::qWaitForWindowActive(&window());
    }
    [[nodiscard]] MainWindow& window() const { return **m_window; }
    [[nodiscard]] QString data(const QString& name) const {
        return QDir(m_window->config().path()).filePath(QStringLiteral("data/") + name);
    }

    // The relay on Comm 1 through a link in the test's folder, so that one connection can lead
    // to one relay and then another.
    void plugIn(const SimulatedRelay& relay) {
        // The path stays the same whichever relay is behind it, so the window sees one connection
        // even when the device changes. It lies under data(), which needs a started window.
        const QString link = data(QStringLiteral("ttyRelay"));
        QDir().mkpath(QFileInfo(link).path());
        // QFile::link does not replace an existing name, so the link to the previous relay goes
        // first. On the first call there is nothing to remove and the result is ignored.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(relay.device(), link));
        useDeviceForPort(1, link);
    }

    bool initialize() {
        // The dialog's answer is set up before the menu action that shows the dialog. optComm_0 is
        // Comm 1, the port plugIn() maps.
        whenShown<CommunicationsDialog>([](CommunicationsDialog* d) {
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_0")), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")),
                              Qt::LeftButton);
        });
        trigger("mnuCommOpenClose");
        return relaySettingsArrived(window()) && settled();
    }

    void trigger(const char* action) {
        window().menuAction(QString::fromLatin1(action))->trigger();
    }

    // Every record asked for so far is written and its result is back in the window.
    bool settled() {
        // The flush comes first, waiting up to 10 seconds for the writes; only then are there
        // results for the event loop to deliver to the window below.
        if (!window().library()->flush(10000))
            return false;
        QCoreApplication::processEvents();
        QTest::qWait(20);
        return true;
    }

    // Changes a box as a user would, by keystrokes. The first tab is made current because a box on
    // a hidden page cannot take focus; selecting everything makes 150 replace 140 instead of
    // joining it, and the final Tab leaves the box so that the edit is finished.
    void typeOver(const char* name, const char* typed) {
        auto* box = window().findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        window().activateWindow();
        window().tabMain()->setCurrentWidget(window().tabMain()->widget(0));
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(typed));
        QTest::keyClick(box, Qt::Key_Tab);
    }

    // The library file the window writes, opened as another program would.
    std::unique_ptr<library::SqliteStore> openLibrary() const {
        auto store = std::make_unique<library::SqliteStore>();
        const auto opened = store->open(data(QStringLiteral("kx7/library.sqlite")));
        EXPECT_TRUE(opened.ok) << opened.reason.toStdString();
        return store;
    }

    // Rows come newest first. The EXPECT does not stop the test, so an empty library yields an
    // empty history here instead of an index past the end.
    static std::vector<SnapshotRow> historyOfOnlyRelay(library::SqliteStore& store) {
        const auto relays = store.relays();
        EXPECT_EQ(relays.size(), 1u);
        return relays.empty() ? std::vector<SnapshotRow>{} : store.history(relays[0].id);
    }

    // Declared before the window and so destroyed after it: the watcher is still there while the
    // window closes.
    MessageBoxWatcher boxes;
    std::unique_ptr<StartedWindow> m_window;
    int m_results = 0;
};

// Turns the newest-first history round, so the lists in the tests read in the order things
// happened while history[0] is still the latest row.
QStringList kinds(const std::vector<SnapshotRow>& history) {
    QStringList k;
    for (auto it = history.rbegin(); it != history.rend(); ++it) // oldest first
        k << library::kindName(it->kind);
    return k;
}

TEST_F(WindowLibraryTest, readsAndASendAreRecordedWithTheirTransferAndTheJournalLine) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        SimulatedRelay relay(simulatorArguments(*variant));
        ASSERT_TRUE(relay.started());
        start(*variant);
        plugIn(relay);
        ASSERT_TRUE(initialize());

        // The same settings again: nothing new, only seen again.
        trigger("mnuCommGetFromRelay");
        ASSERT_TRUE(relaySettingsArrived(window()) && settled());
        {
            // The block closes this second connection to the library before the send below writes
            // to it.
            auto store = openLibrary();
            // Two reads with equal settings leave one row.
            EXPECT_EQ(kinds(historyOfOnlyRelay(*store)), QStringList{"read"});
            const auto relays = store->relays();
            ASSERT_EQ(relays.size(), 1u);
            EXPECT_EQ(relays[0].identity.build, variant->element5Keyword);
            EXPECT_FALSE(relays[0].identity.options.isEmpty());
            EXPECT_TRUE(relays[0].identity.versionLine.startsWith("V = "))
                << relays[0].identity.versionLine.toStdString();
            EXPECT_EQ(relays[0].lastConnection,
                      QStringLiteral("Comm 1 (%1)").arg(data(QStringLiteral("ttyRelay"))));
        }

        typeOver("txtOVTripLevel", "150");
        trigger("mnuCommSendToRelay");
        ASSERT_TRUE(
            waitUntil([&] { return boxes.titles().contains("Transmit Confirmed"); }, 20000));
        ASSERT_TRUE(settled());

        auto store = openLibrary();
        const auto history = historyOfOnlyRelay(*store);
        ASSERT_EQ(kinds(history), (QStringList{"read", "as-found", "as-left"}));
        const SnapshotRow& asLeft = history[0];
        const SnapshotRow& asFound = history[1];
        EXPECT_FALSE(asLeft.transferId.isEmpty());
        EXPECT_EQ(asFound.transferId, asLeft.transferId);
        // Counts the settings lines the relay was sent: they have spaces round the equals sign,
        // while commands such as S or RMTDMPEN=0 do not.
        const int offered = int(relay.receivedTexts().filter(" = ").size());
        // One arg() fills both %1 places, so 12 offered lines would give "12 of 12 lines
        // confirmed".
        EXPECT_EQ(asLeft.outcome, QStringLiteral("%1 of %1 lines confirmed").arg(offered));
        EXPECT_EQ(asLeft.origin.program, variant->programName);
        const auto changes = store->snapshotChanges(asLeft.id);
        // The whole set was sent, but only the value typed over differs from the row before it.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(library::changeText(changes[0]),
                  QStringLiteral("Over Voltage Trip Level 140 V \u2192 150 V"));
        EXPECT_FALSE(changes[0].outsideTool);
        EXPECT_EQ(changes[0].transferId, asLeft.transferId);
        // The programming code never reaches the library.
        for (const SnapshotRow& row : history)
            EXPECT_FALSE(store->snapshot(row.id)->lines.contains(kDefaultProgrammingCode));
        EXPECT_TRUE(boxes.titles().filter("Settings Library").isEmpty());
        // The window goes while this round's simulator still runs. Left to the next start(), it
        // would outlive the relay and lose its device with the link open.
        m_window.reset();
    }
}

TEST_F(WindowLibraryTest, sendChangedLinesRecordsItsVerifyReadUnderTheSameTransfer) {
    SimulatedRelay relay(simulatorArguments(TocVariant()));
    ASSERT_TRUE(relay.started());
    start(TocVariant());
    plugIn(relay);
    ASSERT_TRUE(initialize());
    typeOver("txtUVTripLevel", "97");
    trigger("mnuToolsSendChangedLines");
    ASSERT_TRUE(waitUntil([&] { return boxes.titles().contains("Verify Relay"); }, 20000));
    ASSERT_TRUE(settled());

    auto store = openLibrary();
    const auto history = historyOfOnlyRelay(*store);
    // The verify read gets a row of its own although it equals the as-left, unlike the repeated
    // Get From Relay in the test above, which adds none.
    ASSERT_EQ(kinds(history), (QStringList{"read", "as-found", "as-left", "read"}));
    EXPECT_TRUE(history[3].transferId.isEmpty()); // the logon's read belongs to no transfer
    // Index 2 is the as-found; the as-left (1) and the verify read (0) must carry its transfer.
    for (int i : {0, 1, 2})
        EXPECT_EQ(history[std::size_t(i)].transferId, history[2].transferId);
    EXPECT_EQ(history[1].outcome, QStringLiteral("1 of 1 lines confirmed"));
    EXPECT_TRUE(store->snapshotChanges(history[0].id).empty()); // the relay holds what was sent
}

TEST_F(WindowLibraryTest, filesOpenedAndSavedAreRecordedWithTheirPath) {
    start(NgfVariant());
    const QString opened = data(QStringLiteral("unit.TLN"));
    QDir().mkpath(QFileInfo(opened).path());
    {
        QFile file(opened);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OV = 1, 135, 130, 0\r\n");
    }
    answerNextFileDialog(opened);
    trigger("mnuFileOpen");
    const QString saved = data(QStringLiteral("saved.TLN"));
    answerNextFileDialog(saved);
    trigger("mnuFileSave");
    ASSERT_TRUE(settled());

    auto store = openLibrary();
    EXPECT_TRUE(store->relays().empty()); // files belong to no relay
    ASSERT_EQ(store->snapshotCount(), 2);
    // Ids count up from 1 in a new library, so this relies on the open being recorded before the
    // save.
    for (const auto& [id, path] : {std::pair{1, opened}, std::pair{2, saved}}) {
        const auto row = store->snapshot(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->kind, SnapshotKind::File);
        EXPECT_EQ(row->path, path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The row holds the file's bytes exactly, line ends included.
        EXPECT_EQ(row->lines, file.readAll());
    }
}

TEST_F(WindowLibraryTest, anUnusableLibraryIsToldOnceAndTheRelayWorkGoesOn) {
    SimulatedRelay relay(simulatorArguments(TocVariant()));
    ASSERT_TRUE(relay.started());
    QTemporaryDir elsewhere;
    MainWindowOptions options{kShortSplashMs};
    options.libraryPath = elsewhere.filePath(QStringLiteral("library.sqlite"));
    // SQLite cannot open a folder as a database, so the library fails however often it is tried.
    ASSERT_TRUE(QDir().mkpath(options.libraryPath)); // a folder in its place
    start(TocVariant(), options);
    plugIn(relay);
    ASSERT_TRUE(initialize());
    trigger("mnuCommGetFromRelay");
    ASSERT_TRUE(relaySettingsArrived(window()) && settled());
    typeOver("txtOVTripLevel", "150");
    trigger("mnuCommSendToRelay");
    ASSERT_TRUE(waitUntil([&] { return boxes.titles().contains("Transmit Confirmed"); }, 20000));
    ASSERT_TRUE(settled());

    // The logon, the second read and the send each had something to record, yet one box is shown.
    EXPECT_EQ(boxes.titles().count("Settings Library"), 1)
        << boxes.titles().join(u'|').toStdString();
    for (const SeenMessage& box : boxes.seen)
        if (box.title == "Settings Library")
            EXPECT_TRUE(box.text.startsWith("The settings library cannot be used:\n"))
                << box.text.toStdString();
    // The relay got the new trip level with the line's other values unchanged, and the as-found
    // copy and the log entry below are written without the library.
    EXPECT_TRUE(relay.receivedTexts().contains("OV = 1, 150, 130, 0\r\n"));
    EXPECT_EQ(QDir(data(QStringLiteral("Tlntoc32/as-found"))).entryList(QDir::Files).size(), 1);
    QFile record(data(QStringLiteral("Tlntoc32/transfers.log")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().trimmed().endsWith(
        (" | relay unnamed relay on Comm 1 (" + data(QStringLiteral("ttyRelay")) + ")").toUtf8()));
    EXPECT_TRUE(QFileInfo(options.libraryPath).isDir());
}

TEST_F(WindowLibraryTest, aNamedRelayNamesItsCopiesAndAnotherRelayOnItsConnectionIsTold) {
    start(TocVariant());
    {
        SimulatedRelay unit3(simulatorArguments(TocVariant()));
        ASSERT_TRUE(unit3.started());
        plugIn(unit3);
        ASSERT_TRUE(initialize());
        {
            auto store = openLibrary();
            QString error;
            ASSERT_TRUE(store->nameRelay(store->relays().at(0).id, "Unit 3", &error));
        }
        trigger("mnuCommGetFromRelay"); // the window learns the name with this read
        ASSERT_TRUE(relaySettingsArrived(window()) && settled());
        typeOver("txtOVTripLevel", "150");
        trigger("mnuCommSendToRelay");
        ASSERT_TRUE(
            waitUntil([&] { return boxes.titles().contains("Transmit Confirmed"); }, 20000));
        const QStringList copies =
            QDir(data(QStringLiteral("Tlntoc32/as-found"))).entryList(QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        // The copy's name ends with the connection's file name and then the relay's name, its
        // space turned into a hyphen.
        EXPECT_TRUE(copies[0].endsWith("-ttyRelay_Unit-3.TOC")) << copies[0].toStdString();
        QFile record(data(QStringLiteral("Tlntoc32/transfers.log")));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        // A named relay stands alone at the end of the entry; the connection is added only for an
        // unnamed one, as in the test above.
        EXPECT_TRUE(record.readAll().trimmed().endsWith(" | relay Unit 3"));
        // The same action that opened the link closes it, before the block's end takes the
        // simulator away.
        trigger("mnuCommOpenClose");
    }
    // Another relay (other options) on the same connection.
    SimulatedRelay other(simulatorArguments(TocVariant(), {"--options", "1983"}));
    ASSERT_TRUE(other.started());
    plugIn(other);
    // Boxes from the first relay are dropped, so the title waited for and the last box read below
    // belong to this logon.
    boxes.seen.clear();
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(waitUntil([&] { return boxes.titles().contains("Settings Library"); }));
    EXPECT_TRUE(boxes.seen.back().text.contains("reports a different build, options or version "
                                                "than Unit 3"))
        << boxes.seen.back().text.toStdString();
    auto store = openLibrary();
    // The second relay gets its own entry and does not take over the one named Unit 3.
    EXPECT_EQ(store->relays().size(), 2u);
}

} // namespace
