// The team library as the window uses it, against a real PostgreSQL server: what the window
// records is shared, the window goes on with the server down and catches up when it returns,
// two windows with their own libraries see each other's snapshots, and the sync thread
// coalesces requests.

#include "../library/libraryfixture.h"
#include "../library/teamserver.h"
#include "support/startedwindow.h"
#include "support/testenv.h"

#include "app/librarywindow.h"
#include "app/windowlibrary.h"
#include "library/libraryview.h"
#include "library/serverstore.h"
#include "library/sqlitestore.h"
#include "library/teamsyncthread.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::library;
using kx7::library::testing::defaultLines;
using kx7::library::testing::server;
using kx7::library::testing::withLine;
using kx7::test::MessageBoxWatcher;
using kx7::test::StartedWindow;
using kx7::test::waitUntil;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const QString kDevice = QStringLiteral("/dev/ttyUSB0");

// The server's address for the programs this test starts, for as long as it lives.
class ServerSetting {
public:
    explicit ServerSetting(const QString& url) : m_saved(qgetenv("KX7_LIBRARY_SERVER")) {
        qputenv("KX7_LIBRARY_SERVER", url.toUtf8());
    }
    ~ServerSetting() {
        if (m_saved.isNull())
            qunsetenv("KX7_LIBRARY_SERVER");
        else
            qputenv("KX7_LIBRARY_SERVER", m_saved);
    }
    ServerSetting(const ServerSetting&) = delete;
    ServerSetting& operator=(const ServerSetting&) = delete;

private:
    QByteArray m_saved;
};

// A started window with a library file of its own, and the syncs it made.
class TeamWindow {
public:
    explicit TeamWindow(const QString& libraryPath)
        : m_window(TocVariant(), QByteArray(), options(libraryPath)) {
        QObject::connect(library(), &WindowLibrary::synced, &*m_window,
                         [this](const SyncResult& result) { syncs.push_back(result); });
    }
    [[nodiscard]] WindowLibrary* library() const { return m_window->library(); }

    // A read of the relay on Comm 1 through the window's own journal, as the link reports it.
    void read(const QString& ovLine) const {
        JournalEntry entry;
        entry.when = QDateTime::currentDateTimeUtc();
        entry.build = &TocVariant();
        entry.options = QStringLiteral("31");
        entry.versionLine = QStringLiteral("V 2.05");
        entry.port = 1;
        entry.device = kDevice;
        entry.lines = withLine(defaultLines(TocVariant()), ovLine);
        library()->settingsTaken(entry);
    }

    // Waits for one more sync than `before` and gives the last one.
    SyncResult nextSync(std::size_t before, int timeoutMs = 20000) {
        EXPECT_TRUE(waitUntil([&] { return syncs.size() > before; }, timeoutMs)) << "no sync ended";
        return syncs.empty() ? SyncResult{} : syncs.back();
    }

    // Waits until no sync runs or is asked for, and gives the last one.
    SyncResult settled(int timeoutMs = 20000) {
        EXPECT_TRUE(library()->flush(10000));
        QCoreApplication::processEvents(); // the records' results, which ask for a sync
        EXPECT_TRUE(
            waitUntil([&] { return !syncs.empty() && !library()->isSyncing(); }, timeoutMs));
        return syncs.empty() ? SyncResult{} : syncs.back();
    }

    LibraryWindow* openLibrary() const {
        m_window->menuAction("mnuToolsLibrary")->trigger();
        return m_window->libraryWindow();
    }

    std::vector<SyncResult> syncs;

private:
    static MainWindowOptions options(const QString& path) {
        MainWindowOptions o{kx7::test::kShortSplashMs};
        o.libraryPath = path;
        return o;
    }
    StartedWindow m_window;
};

QString label(const QWidget* window, const char* name) {
    const auto* l = window->findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_TRUE(l) << name;
    if (!l)
        return {};
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << name;
    return l->text();
}

// The history's "Recorded By" cells of the relay shown in `row` of the relays.
QStringList recordedBy(LibraryWindow* window, const QString& relay) {
    QTableWidget* relays = window->relaysTable();
    QStringList names;
    for (int row = 0; row < relays->rowCount(); ++row)
        names << relays->item(row, 0)->text();
    if (!names.contains(relay)) {
        ADD_FAILURE() << relay.toStdString() << " not in " << names.join(u'|').toStdString();
        return {};
    }
    relays->selectRow(int(names.indexOf(relay)));
    QStringList cells;
    QTableWidget* history = window->historyTable();
    for (int row = 0; row < history->rowCount(); ++row)
        cells << history->item(row, kHistoryRecordedColumn)->text();
    return cells;
}

QString me() {
    const Origin origin = localOrigin({}, {});
    return origin.user + u'@' + origin.host;
}

void clickSyncNow(LibraryWindow* window) {
    auto* b = window->findChild<QPushButton*>(QStringLiteral("btnSyncNow"));
    ASSERT_TRUE(b && b->isVisible());
    QTest::mouseClick(b, Qt::LeftButton);
}

class TeamWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().isRunning()) << server().error().toStdString();
        m_url = server().freshDatabase();
        ASSERT_FALSE(m_url.isEmpty()) << server().error().toStdString();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override {
        if (!server().isRunning()) { // a test that stopped it leaves it running for the next
            EXPECT_TRUE(server().cluster().start()) << server().error().toStdString();
        }
    }
    [[nodiscard]] QString libraryPath(const QString& name) const {
        return m_dir.filePath(name + QStringLiteral(".sqlite"));
    }

    QString m_url;
    QTemporaryDir m_dir;
};

TEST_F(TeamWindowTest, withoutAServerNothingIsSyncedAndNoTeamLineIsShown) {
    qunsetenv("KX7_LIBRARY_SERVER");
    MessageBoxWatcher boxes;
    TeamWindow w(libraryPath(QStringLiteral("alone")));
    w.read(QStringLiteral("OV = 1, 150, 130, 0"));
    ASSERT_TRUE(w.library()->flush(10000));
    QTest::qWait(200);
    EXPECT_TRUE(w.library()->teamServer().isEmpty());
    EXPECT_TRUE(w.syncs.empty());
    EXPECT_TRUE(w.library()->findChildren<TeamSyncThread*>().isEmpty());
    LibraryWindow* library = w.openLibrary();
    EXPECT_FALSE(library->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->isVisible());
    EXPECT_FALSE(library->findChild<QLabel*>(QStringLiteral("lblTeamServer"))->isVisible());
    EXPECT_EQ(recordedBy(library, unnamedRelayText(connectionText(1, kDevice))),
              QStringList{me()}); // no "not yet shared" without a team
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(TeamWindowTest, aFaultDuringStartUpIsToldOnceTheWindowStands) {
    // A laptop at a substation: no server to reach, at every start.
    const ServerSetting setting(QString(m_url).replace(server().cluster().socketDir(),
                                                       m_dir.filePath(QStringLiteral("none"))));
    MessageBoxWatcher boxes;
    MainWindowOptions options{kx7::test::kShortSplashMs};
    options.libraryPath = libraryPath(QStringLiteral("substation"));
    const auto window = kx7::test::newMainWindow(TocVariant(), options, [](int) {});
    bool synced = false;
    QObject::connect(window->library(), &WindowLibrary::synced, &*window, [&] { synced = true; });
    window->startUp([&] {
        // The splash's wait: the library opens and the sync fails meanwhile.
        EXPECT_TRUE(waitUntil([&] { return synced; }, 20000));
        QTest::qWait(100);
        EXPECT_TRUE(boxes.seen.empty()) << "a box inside the splash's wait holds up the window";
    });
    window->show();
    EXPECT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }, 10000));
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Settings Library")});
    EXPECT_TRUE(boxes.seen.front().text.contains(QStringLiteral("cannot be reached")));
}

TEST_F(TeamWindowTest, sharesWhatItRecordsGoesOnWithTheServerDownAndCatchesUp) {
    const ServerSetting setting(m_url);
    MessageBoxWatcher boxes;
    TeamWindow w(libraryPath(QStringLiteral("laptop")));
    ASSERT_EQ(w.library()->teamServer(), m_url);
    const SyncResult atStart = w.settled();
    EXPECT_TRUE(atStart.ok()) << atStart.message.toStdString();

    w.read(QStringLiteral("OV = 1, 150, 130, 0"));
    SyncResult shared = w.settled();
    ASSERT_TRUE(shared.ok()) << shared.message.toStdString();
    EXPECT_EQ(shared.unshared, 0);
    {
        ServerStore team;
        ASSERT_TRUE(team.open(*parseServerAddress(m_url, nullptr), true).ok);
        EXPECT_EQ(team.snapshotCount(), 1);
    }
    LibraryWindow* library = w.openLibrary();
    EXPECT_EQ(label(library, "lblTeamServer"), "Team server: " + m_url);
    EXPECT_TRUE(label(library, "lblLastSync").startsWith("Reachable at the last sync, "))
        << label(library, "lblLastSync").toStdString();
    EXPECT_EQ(label(library, "lblUnshared"), "Snapshots not yet shared: 0");
    const QString relay = unnamedRelayText(connectionText(1, kDevice));
    EXPECT_EQ(recordedBy(library, relay), QStringList{me()});

    // The server goes down: two records, two failed syncs, one box; the window never waits.
    ASSERT_TRUE(server().cluster().stop());
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticker.start(20);
    for (const char* ov : {"OV = 1, 160, 130, 0", "OV = 1, 170, 130, 0"}) {
        const std::size_t before = w.syncs.size();
        w.read(QString::fromLatin1(ov));
        const SyncResult failed = w.nextSync(before);
        EXPECT_EQ(failed.fault, ServerFault::Unreachable) << failed.message.toStdString();
        EXPECT_FALSE(failed.reached);
    }
    w.settled();
    ticker.stop();
    EXPECT_LT(longestGap, 1500) << "the event loop was blocked";
    EXPECT_EQ(boxes.titles().count("Settings Library"), 1)
        << boxes.titles().join(u'|').toStdString();
    EXPECT_EQ(boxes.seen.back().text, w.syncs.back().message);
    EXPECT_EQ(label(library, "lblUnshared"), "Snapshots not yet shared: 2");
    const QString down = label(library, "lblLastSync");
    EXPECT_TRUE(down.startsWith("Not reachable at the last sync, ")) << down.toStdString();
    EXPECT_TRUE(down.contains(m_url)) << down.toStdString();
    EXPECT_EQ(recordedBy(library, relay),
              QStringList({me() + ", not yet shared", me() + ", not yet shared", me()}));

    // Back up: Sync Now pushes both; nothing more is told.
    ASSERT_TRUE(server().cluster().start()) << server().error().toStdString();
    const std::size_t before = w.syncs.size();
    clickSyncNow(library);
    const SyncResult caughtUp = w.nextSync(before);
    ASSERT_TRUE(caughtUp.ok()) << caughtUp.message.toStdString();
    EXPECT_EQ(caughtUp.pushed, 2);
    EXPECT_EQ(label(library, "lblUnshared"), "Snapshots not yet shared: 0");
    EXPECT_EQ(label(library, "lblLastSync").section(": ", 1), "2 snapshots shared.");
    EXPECT_EQ(recordedBy(library, relay), QStringList(3, me()));
    EXPECT_EQ(boxes.titles().count("Settings Library"), 1);

    // Down again after a sync that worked: told again.
    ASSERT_TRUE(server().cluster().stop());
    clickSyncNow(library);
    EXPECT_TRUE(waitUntil([&] { return boxes.titles().count("Settings Library") == 2; }, 20000));
}

TEST_F(TeamWindowTest, twoWindowsWithTheirOwnLibrariesSeeEachOthersSnapshots) {
    const ServerSetting setting(m_url);
    // Bob's laptop has a read of Unit 5 from before the team server was set.
    const QString bobsPath = libraryPath(QStringLiteral("bob"));
    {
        SqliteStore bobs;
        ASSERT_TRUE(bobs.open(bobsPath).ok);
        SnapshotRecord unit5 = kx7::library::testing::readOn(
            QStringLiteral("Comm 2 (/dev/ttyUSB1)"), defaultLines(TocVariant()));
        unit5.relayName = QStringLiteral("Unit 5");
        unit5.origin.user = QStringLiteral("bob");
        unit5.origin.host = QStringLiteral("laptop-b");
        ASSERT_TRUE(bobs.record(unit5).ok);
    }
    TeamWindow alice(libraryPath(QStringLiteral("alice")));
    TeamWindow bob(bobsPath);
    ASSERT_TRUE(alice.settled().ok());
    ASSERT_TRUE(bob.settled().ok());
    alice.library()->setRelayName(QStringLiteral("Unit 3"));
    alice.read(QStringLiteral("OV = 1, 150, 130, 0"));
    ASSERT_TRUE(alice.settled().ok());

    for (TeamWindow* w : {&alice, &bob}) {
        LibraryWindow* library = w->openLibrary();
        const std::size_t before = w->syncs.size();
        clickSyncNow(library);
        ASSERT_TRUE(w->nextSync(before).ok());
        ASSERT_TRUE(w->settled().ok());
        EXPECT_EQ(label(library, "lblUnshared"), "Snapshots not yet shared: 0");
        // Refreshed by the sync: both relays, each with who recorded it and where.
        EXPECT_EQ(library->relaysTable()->rowCount(), 2);
        EXPECT_EQ(recordedBy(library, QStringLiteral("Unit 5")), QStringList{"bob@laptop-b"});
        EXPECT_EQ(recordedBy(library, QStringLiteral("Unit 3")), QStringList{me()});
    }
}

// The sync thread alone: requests coalesce, and it ends without waiting past its bound.
TEST_F(TeamWindowTest, requestsMadeWhileASyncRunsMakeOneMoreSync) {
    const QString path = libraryPath(QStringLiteral("thread"));
    {
        SqliteStore local;
        ASSERT_TRUE(local.open(path).ok);
    }
    TeamSyncThread sync(path, m_url);
    std::vector<SyncResult> results;
    QObject::connect(&sync, &TeamSyncThread::synced,
                     [&](const SyncResult& result) { results.push_back(result); });
    for (int i = 0; i < 5; ++i)
        sync.requestSync();
    // Not syncing is settled: a request made meanwhile would already have started its sync.
    ASSERT_TRUE(waitUntil([&] { return results.size() >= 2 && !sync.isSyncing(); }, 20000));
    EXPECT_EQ(results.size(), 2u);
    for (const SyncResult& result : results)
        EXPECT_TRUE(result.ok()) << result.message.toStdString();

    sync.requestSync(); // one asked for after they ended runs again
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3 && !sync.isSyncing(); }, 20000));
}

// A server that takes the connection and never answers: the sync gives up on its own, and the
// thread's owner neither waits for it nor hears of it once destroyed.
TEST_F(TeamWindowTest, aSilentServerNeverHoldsUpTheOwner) {
    const QString path = libraryPath(QStringLiteral("silent"));
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString url =
        QStringLiteral("postgresql://kx7@127.0.0.1:%1/team").arg(silent.serverPort());
    QElapsedTimer clock;
    clock.start();
    {
        TeamSyncThread sync(path, url);
        std::vector<SyncResult> results;
        QObject::connect(&sync, &TeamSyncThread::synced,
                         [&](const SyncResult& result) { results.push_back(result); });
        sync.requestSync();
        ASSERT_TRUE(waitUntil([&] { return !results.empty(); }, 20000));
        EXPECT_EQ(results[0].fault, ServerFault::Unreachable) << results[0].message.toStdString();
        EXPECT_LT(clock.elapsed(), (ServerStore::kConnectSeconds + 15) * 1000);
    }
    while (silent.hasPendingConnections())
        delete silent.nextPendingConnection();
    clock.restart();
    {
        TeamSyncThread running(path, url);
        running.requestSync();
        // Connecting now: the server has the connection.
        ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }, 20000));
    }
    EXPECT_LT(clock.elapsed(), TeamSyncThread::kStopWaitMs + 8000); // bounded, not hung
}

} // namespace
