// kx7 and the team library as a script runs it: the real program as a child process, each
// "laptop" with its own data and store folders, against the tests' own PostgreSQL server and,
// for a read, the relay simulator on a pseudo-terminal.

#include "library/sqlitestore.h"
#include "libraryfixture.h"
#include "link/relayfixtures.h"
#include "support/testenv.h"
#include "teamserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::library;
using namespace kx7::library::testing;
using kx7::test::SimulatedRelay;
using kx7::test::waitUntil;

namespace {

// The result of one finished run. An exitCode of -1 means the program did not exit normally; the
// tests expect 0, 2 or 4, so a crash or a kill cannot pass for an expected failure.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    return os << "exit " << run.exitCode << " after " << run.ms
              << " ms\nstdout: " << run.out.toStdString() << "\nstderr: " << run.err.toStdString();
}

// Takes the whole of stdout as one JSON document, so a stray line of text beside it fails the
// expectation. After a failed parse the object is empty and later lookups give undefined values,
// which then fail their own comparisons instead of crashing the test.
QJsonObject json(const Outcome& run) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return doc.object();
}

// The fields a script may count on in each listed relay. Only their presence is checked, so adding
// a field to the program's output passes while renaming or dropping one fails.
const QStringList kRelayKeys = {"id",      "name",     "displayName", "site",    "serial",
                                "notes",   "build",    "options",     "version", "lastConnection",
                                "created", "lastSeen", "lastChange",  "changes"};

// The path of a URL begins with a slash, which mid(1) drops: "/team_3" becomes "team_3".
QString databaseOf(const QString& url) {
    return QUrl(url).path().mid(1);
}

// One computer: its own library and store folders, and how kx7 is started on it.
class Laptop {
public:
    // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
    // constructor does not allow.
    Laptop() { EXPECT_TRUE(m_dir.isValid()); }

    // Records a read of `relay` straight into this laptop's library.
    void record(const QString& relay, const QString& line) {
        SqliteStore store;
        // A laptop may record before kx7 has run on it, so the library's folder may not exist yet.
        QDir().mkpath(QFileInfo(libraryPath()).path());
        const OpenResult opened = store.open(libraryPath());
        ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
        SnapshotRecord read = readOn(QStringLiteral("Comm 1 (/dev/ttyUSB0)"),
                                     withLine(defaultLines(TocVariant()), line));
        read.relayName = relay;
        ASSERT_TRUE(store.record(read).ok);
    }

    // A library that does not open gives -1, which no count can be, so it fails a comparison with
    // 0 as well as one with 1.
    [[nodiscard]] qint64 unshared() const {
        SqliteStore store;
        return store.open(libraryPath()).ok ? store.unsharedCount() : -1;
    }

    // The program's store (Tlntoc32, Kx7tln32) with this content.
    void store(const QString& program, const QByteArray& content) {
        // The folder is the one run() passes as XDG_CONFIG_HOME. Opening for writing truncates the
        // file, so each call replaces the earlier content; empty content leaves an empty file, not
        // a missing one.
        QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
        QFile file(m_dir.filePath(QStringLiteral("config/%1.ini").arg(program)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // kx7 with KX7_LIBRARY_SERVER = `server` (unset when empty) and the variables given.
    Outcome run(const QStringList& arguments, const QString& server,
                const std::vector<std::pair<QString, QString>>& environment = {}) {
        QProcess process;
        // The child inherits the tester's environment, so the variables that would steer it to a
        // real library, server or password file are overridden or removed first. Those the caller
        // gives go in last and therefore win, as PGPASSFILE does in the fault cases.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("KX7_LIBRARY_SERVER"));
        env.remove(QStringLiteral("PGPASSFILE"));
        if (!server.isEmpty())
            env.insert(QStringLiteral("KX7_LIBRARY_SERVER"), server);
        for (const auto& [name, value] : environment)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(KX7_CLI), arguments);
        // Runs the event loop meanwhile: a simulated relay of this process answers.
        const bool ended =
            waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
        Outcome result;
        if (!ended) {
            // Reports without returning, so the hung child is still killed below and the output it
            // had written reaches the caller's message.
            ADD_FAILURE() << "kx7 " << arguments.join(u' ').toStdString()
                          << " did not end within 60 s";
            process.kill();
            // Waits for the killed child to be gone before its exit status is read and the
            // QProcess is destroyed.
            process.waitForFinished(5000);
        }
        result.ms = clock.elapsed();
        // exitCode() means something only after a normal exit. A killed child counts as crashed
        // and gives -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    // Has to be the path kx7 derives from the XDG_DATA_HOME set in run(). If the two differed,
    // record() and unshared() would work on a file that the program never opens.
    [[nodiscard]] QString libraryPath() const {
        return m_dir.filePath(QStringLiteral("data/kx7/library.sqlite"));
    }

private:
    // Removed with all its content when the laptop goes out of scope, so two laptops share nothing
    // but the server.
    QTemporaryDir m_dir;
};

// Gives each test an empty database of its own on a server shared by the whole program. A fatal
// failure in SetUp makes GoogleTest skip the test body, so a body can rely on m_url being set.
class TeamCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(team().isRunning()) << team().error().toStdString();
        m_url = team().freshDatabase();
        ASSERT_FALSE(m_url.isEmpty()) << team().error().toStdString();
    }
    // The server of this test's message language.
    TeamServer& team() { return server(m_messages); }
    // SetUp picks the server by this value, so a derived fixture has to change it in its
    // constructor; later would be too late.
    QString m_messages = QStringLiteral("C");
    QString m_url;
};

// The same against a server that answers in English and one that answers in German: the exit
// code follows the server's error codes, never its words.
class TeamCliFaults : public TeamCli, public ::testing::WithParamInterface<QString> {
protected:
    TeamCliFaults() { m_messages = GetParam(); }
};

// The names are spelled out because GoogleTest accepts only letters, digits and underscores in
// them, and "de_DE.UTF-8" has a dot and a hyphen.
INSTANTIATE_TEST_SUITE_P(Messages, TeamCliFaults,
                         ::testing::Values(QStringLiteral("C"), kGermanMessages),
                         [](const auto& info) {
                             return info.param == QLatin1String("C") ? std::string("English")
                                                                     : std::string("German");
                         });

// Three syncs are needed. The first pushes a's snapshot to an empty server, the second pushes b's
// and pulls a's, and only then can a second sync by a fetch Unit 5.
TEST_F(TeamCli, twoLaptopsSeeEachOthersSnapshotsAfterBothSync) {
    Laptop a;
    Laptop b;
    a.record(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 150, 130, 0"));
    b.record(QStringLiteral("Unit 5"), QStringLiteral("OV = 1, 160, 130, 0"));
    // b names its server in the store of the build, as the window does.
    b.store(QStringLiteral("Tlntoc32"), "[Library]\r\nServer=" + m_url.toUtf8() + "\r\n");

    const Outcome first = a.run({"library", "sync"}, m_url);
    ASSERT_EQ(first.exitCode, 0) << first;
    // Compared as a whole, because scripts and people read this line: 1 takes the singular and 0
    // the plural.
    EXPECT_EQ(first.out, QStringLiteral("pushed 1 snapshot, pulled 0 snapshots and 0 relays from "
                                        "%1; 0 not yet shared\n")
                             .arg(m_url));
    EXPECT_EQ(first.err, "");

    // No variable is set for b, so this run succeeds only if the address is found in the store
    // file written above.
    const Outcome second = b.run({"library", "sync", "--json"}, {});
    ASSERT_EQ(second.exitCode, 0) << second;
    const QJsonObject moved = json(second);
    EXPECT_EQ(moved["server"], m_url);
    EXPECT_EQ(moved["reached"], true);
    EXPECT_EQ(moved["ok"], true);
    EXPECT_EQ(moved["pushed"], 1);
    EXPECT_EQ(moved["pulled"], 1);
    EXPECT_EQ(moved["relaysPulled"], 1);
    EXPECT_EQ(moved["unshared"], 0);
    EXPECT_EQ(moved["error"], "");

    // Nothing new was recorded on a, so it pushes 0; the one snapshot and one relay it pulls are
    // b's Unit 5.
    const Outcome third = a.run({"library", "sync"}, m_url);
    ASSERT_EQ(third.exitCode, 0) << third;
    EXPECT_TRUE(third.out.startsWith("pushed 0 snapshots, pulled 1 snapshot and 1 relay from"))
        << third;

    // Each laptop must now list both names, one from its own read and one that came through the
    // server.
    for (Laptop* laptop : {&a, &b}) {
        const Outcome relays = laptop->run({"library", "relays"}, m_url);
        EXPECT_TRUE(relays.out.contains("Unit 3") && relays.out.contains("Unit 5")) << relays;
    }
    const Outcome onServer = a.run({"library", "relays", "--server", "--json"}, m_url);
    ASSERT_EQ(onServer.exitCode, 0) << onServer;
    const QJsonObject listed = json(onServer);
    EXPECT_EQ(listed["library"], m_url);
    const QJsonArray relays = listed["relays"].toArray();
    ASSERT_EQ(relays.size(), 2);
    for (const QString& key : kRelayKeys)
        EXPECT_TRUE(relays[0].toObject().contains(key)) << key.toStdString();
    // Again without the variable: --server also takes its address from b's store.
    const Outcome text = b.run({"library", "relays", "--server"}, {});
    EXPECT_EQ(text.exitCode, 0) << text;
    EXPECT_TRUE(text.out.startsWith("ID  NAME")) << text;
    EXPECT_TRUE(text.out.contains("Unit 3") && text.out.contains("Unit 5")) << text;
}

TEST_P(TeamCliFaults, aServerThatCannotBeUsedIsSaidOnceAndNothingIsLost) {
    // Roles belong to the cluster, which outlives a test, and not to the test's database. The
    // counter keeps names apart when the body runs again: reader_1 the first time, reader_2 the
    // second.
    static int roles = 0;
    const QString suffix = QString::number(++roles);
    kx7::test::PgCluster& cluster = team().cluster();
    // A library on the server, which the reader may read but not write.
    const QString reader = QStringLiteral("reader_") + suffix;
    ASSERT_TRUE(cluster.createRole(reader)) << cluster.error().toStdString();
    // Granted while the database is still empty. The reader case below expects Unit 7 to be
    // listed, so the grant has to reach tables that the owner's sync creates afterwards.
    ASSERT_TRUE(cluster.grantReadOnly(reader, databaseOf(m_url))) << cluster.error().toStdString();
    {
        // The owner's first sync creates the tables and leaves Unit 7 for the reader to find. Its
        // own folder is gone after this block, but the server keeps the snapshot.
        Laptop owner;
        owner.record(QStringLiteral("Unit 7"), QStringLiteral("OV = 1, 150, 130, 0"));
        const Outcome made = owner.run({"library", "sync"}, m_url);
        ASSERT_EQ(made.exitCode, 0) << made;
    }
    // A role that must log in with a password, and a password file holding another.
    const QString engineer = QStringLiteral("engineer_") + suffix;
    ASSERT_TRUE(cluster.createRole(engineer, QStringLiteral("right-secret")))
        << cluster.error().toStdString();
    Laptop laptop;
    const QString passFile = laptop.path(QStringLiteral("pgpass"));
    {
        QFile file(passFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The fields are host, port, database, user and password; for a socket connection the host
        // is the socket's folder. Naming the user keeps this entry from matching the roles of the
        // other cases.
        file.write(QStringLiteral("%1:%2:*:%3:wrong-secret\n")
                       .arg(cluster.socketDir())
                       .arg(cluster.port())
                       .arg(engineer)
                       .toUtf8());
        // libpq ignores a password file that the group or others can read. The login would then
        // fail for want of a password and not because of a wrong one.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A role the server takes no connection of now.
    const QString crowded = QStringLiteral("crowded_") + suffix;
    ASSERT_TRUE(cluster.createRole(crowded)) << cluster.error().toStdString();
    ASSERT_TRUE(cluster.sql(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 0").arg(crowded)))
        << cluster.error().toStdString();
    QTemporaryDir noServer; // a socket folder where no server listens
    // Recorded once and carried through all the cases. None of them lets this laptop write to the
    // server, so exactly one snapshot must be unshared after each.
    laptop.record(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 150, 130, 0"));

    struct Case {
        const char* what;
        QString server;   // KX7_LIBRARY_SERVER; none when empty
        QByteArray store; // Tlntoc32.ini
        // In the table, 4 goes with a server that is down or full, where the same command may work
        // later. 2 goes with a missing or unusable address, a refused login or a missing right,
        // which somebody has to change first.
        int syncExit;
        int relaysExit;
        QString said; // on stderr, of both
    };
    // The replacement finds its place by the literal start of the address. If that start changed,
    // the text would stay as it is and the password cases would test an address without a
    // password.
    const QString withPassword = QString(m_url).replace(
        QStringLiteral("postgresql://kx7@"), QStringLiteral("postgresql://kx7:hunter2@"));
    // The read-only role is the one case where the two exit codes differ: its sync gives 2 because
    // it cannot push, while listing the relays gives 0. The password setting is joined with an
    // ampersand, which relies on m_url already having a query part.
    const std::vector<Case> cases = {
        {"nothing configured", {}, {}, 2, 2, "KX7_LIBRARY_SERVER"},
        {"a socket folder without a server",
         cluster.url(TeamServer::kUser, databaseOf(m_url))
             .replace(cluster.socketDir(), noServer.path()),
         {},
         4,
         4,
         "cannot be reached"},
        {"a wrong password",
         team().urlOf(databaseOf(m_url), engineer),
         {},
         2,
         2,
         "refused the login"},
        {"a missing database",
         team().urlOf(QStringLiteral("no_such_library")),
         {},
         2,
         2,
         "names a database the server does not have"},
        {"a role the server does not know",
         team().urlOf(databaseOf(m_url), QStringLiteral("nobody_") + suffix),
         {},
         2,
         2,
         "refused the login"},
        {"a role at its limit of connections",
         team().urlOf(databaseOf(m_url), crowded),
         {},
         4,
         4,
         "too busy"},
        {"a role that may only read",
         team().urlOf(databaseOf(m_url), reader),
         {},
         2,
         0,
         "may be read but not written"},
        {"a password in the address", withPassword, {}, 2, 2, "holds a password"},
        // The address parser's own complaint about this one would quote it whole.
        {"a password holding a slash",
         QString(withPassword).replace(QStringLiteral("hunter2"), QStringLiteral("s/hunter2")),
         {},
         2,
         2,
         "holds a password"},
        {"a password setting",
         m_url + QStringLiteral("&password=hunter2"),
         {},
         2,
         2,
         "holds a password"},
        {"a password in the store's address",
         {},
         "[Library]\nServer=" + withPassword.toUtf8(),
         2,
         2,
         "holds a password"},
        {"two stores naming different servers",
         {},
         "[Library]\nServer=" + m_url.toUtf8(),
         2,
         2,
         "choose one with --build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        laptop.store(QStringLiteral("Tlntoc32"), c.store);
        // Both stores are rewritten for each case, so no address is carried over from the one
        // before. The case with two servers is recognised by its text, which must stay the same
        // here and in the table.
        laptop.store(QStringLiteral("Kx7tln32"),
                     QByteArray(c.what) == "two stores naming different servers"
                         ? "[Library]\nServer=postgresql://kx7@elsewhere/team"
                         : "");
        // Given to every run, though only the engineer's login finds an entry in it.
        const std::vector<std::pair<QString, QString>> env = {{"PGPASSFILE", passFile}};
        const Outcome sync = laptop.run({"library", "sync"}, c.server, env);
        EXPECT_EQ(sync.exitCode, c.syncExit) << sync;
        EXPECT_TRUE(sync.err.contains(c.said)) << sync;
        EXPECT_EQ(sync.err.count(u'\n'), 1) << sync; // one line
        // What moved, when anything did: only the reader pulls (the owner's snapshot).
        EXPECT_EQ(sync.out.isEmpty(), c.relaysExit != 0) << sync;
        EXPECT_LT(sync.ms, 20000) << sync; // bounded, not hung; room for a busy machine
        // Read from the library file itself and not from what the program says about it.
        EXPECT_EQ(laptop.unshared(), 1) << sync;

        // With --json a failure still leaves a complete document on stdout, whose "exit" repeats
        // the exit code of the process and whose "error" carries the words that went to stderr
        // above.
        const Outcome asJson = laptop.run({"library", "sync", "--json"}, c.server, env);
        EXPECT_EQ(asJson.exitCode, c.syncExit) << asJson;
        EXPECT_EQ(json(asJson)["exit"], c.syncExit) << asJson;
        EXPECT_TRUE(json(asJson)["error"].toString().contains(c.said)) << asJson;

        const Outcome relays = laptop.run({"library", "relays", "--server"}, c.server, env);
        EXPECT_EQ(relays.exitCode, c.relaysExit) << relays;
        if (c.relaysExit == 0)
            EXPECT_TRUE(relays.out.contains("Unit 7")) << relays;
        else
            EXPECT_TRUE(relays.err.contains(c.said)) << relays;

        // "secret" matches both the right password and the one in the password file; "hunter2" is
        // the one written into the addresses. Neither may appear on either stream of the three
        // runs.
        for (const Outcome* run : {&sync, &asJson, &relays})
            EXPECT_FALSE(run->out.contains("secret") || run->err.contains("secret") ||
                         run->out.contains("hunter2") || run->err.contains("hunter2"))
                << *run;
    }
    // Without a server, the words say how to set one.
    laptop.store(QStringLiteral("Tlntoc32"), {});
    // The last case left an address in each store, so both are emptied; otherwise this run would
    // find a server to use.
    laptop.store(QStringLiteral("Kx7tln32"), {});
    const Outcome none = laptop.run({"library", "sync"}, {});
    EXPECT_TRUE(none.err.contains("[Library] Server=postgresql://USER@HOST:PORT/DATABASE")) << none;
}

TEST_F(TeamCli, aReadWithTheServerDownSucceedsAndTheNextSyncSharesItsSnapshot) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    kx7::test::PgCluster& cluster = server().cluster();
    Laptop laptop;
    // Makes --port 1 of the child open the simulator's pseudo-terminal. The simulator lives in
    // this process, so it answers only while run() keeps the event loop going.
    const std::vector<std::pair<QString, QString>> comm1 = {{"KX7_COMM1", relay.device()}};

    ASSERT_TRUE(cluster.stop()) << cluster.error().toStdString();
    // The cluster is shared with the tests that follow. The guard starts it again even when an
    // ASSERT below leaves the test early.
    const auto restart = qScopeGuard([&] { cluster.start(); });
    // Exit 0 because the relay was read and its snapshot recorded. That the server was not reached
    // shows only as one line on stderr and in the "shared" and "sharedError" fields.
    const Outcome read = laptop.run({"read", "--port", "1", "--json"}, m_url, comm1);
    EXPECT_EQ(read.exitCode, 0) << read;
    EXPECT_EQ(read.err.count(u'\n'), 1) << read;
    EXPECT_TRUE(read.err.contains("cannot be reached")) << read;
    const QJsonObject library = json(read)["library"].toObject();
    EXPECT_EQ(library["recorded"], true);
    EXPECT_EQ(library["server"], m_url);
    EXPECT_EQ(library["shared"], false);
    EXPECT_TRUE(library["sharedError"].toString().contains("cannot be reached")) << read;
    EXPECT_EQ(laptop.unshared(), 1);

    ASSERT_TRUE(cluster.start()) << cluster.error().toStdString();
    const Outcome sync = laptop.run({"library", "sync"}, m_url);
    EXPECT_EQ(sync.exitCode, 0) << sync;
    // Only the start and the end of the line are compared, leaving out the pulled counts and the
    // address between them.
    EXPECT_TRUE(sync.out.startsWith("pushed 1 snapshot, ")) << sync;
    EXPECT_TRUE(sync.out.endsWith("; 0 not yet shared\n")) << sync;

    // With the server up, a read shares at once and says nothing more.
    const Outcome shared =
        laptop.run({"read", "--port", "1", "--json", "--relay", "Unit 9"}, m_url, comm1);
    EXPECT_EQ(shared.exitCode, 0) << shared;
    EXPECT_EQ(shared.err, "") << shared;
    EXPECT_EQ(json(shared)["library"].toObject()["shared"], true) << shared;
    // The read itself has pushed the snapshot; no sync was run in between.
    EXPECT_EQ(laptop.unshared(), 0);
    const Outcome onServer = laptop.run({"library", "relays", "--server"}, m_url);
    EXPECT_TRUE(onServer.out.contains("Unit 9")) << onServer;
}

} // namespace
