// The team library against a real PostgreSQL server: two computers' libraries syncing through
// one server database.

#include "library/sqlitestore.h"
#include "library/teamsync.h"
#include "libraryfixture.h"
#include "teamserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace kx7::library {

// Stands in the namespace of SyncResult and not in the unnamed one below, so that GoogleTest finds
// it by argument-dependent lookup when an expectation prints a result.
std::ostream& operator<<(std::ostream& out, const SyncResult& r) {
    return out << "server " << r.server.toStdString() << ", fault " << int(r.fault) << ", "
               << r.message.toStdString() << ", pushed " << r.pushed << ", pulled " << r.pulled
               << ", unshared " << r.unshared;
}

namespace testing {
namespace {

// One computer: its own library file.
struct Laptop {
    // The two uses of host differ: the member is initialised from the parameter of the same name.
    explicit Laptop(const QString& host) : host(host) {
        EXPECT_TRUE(dir.isValid());
        const OpenResult opened = store.open(dir.filePath(QStringLiteral("library.sqlite")));
        EXPECT_TRUE(opened.ok) << opened.reason.toStdString();
    }
    // Records a read as this laptop would, with its host name as the origin. Tests that check
    // history or changes pass explicit times, since reads made in a quick loop could otherwise get
    // the same time.
    RecordResult read(const QString& relay, const QString& line,
                      const QDateTime& when = QDateTime::currentDateTimeUtc()) {
        SnapshotRecord snapshot = readOn(QStringLiteral("Comm 1 (/dev/ttyUSB0)"),
                                         withLine(defaultLines(TocVariant()), line));
        snapshot.when = when;
        snapshot.relayName = relay;
        snapshot.origin.host = host;
        const RecordResult result = store.record(snapshot);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    }
    SyncResult sync(const QString& url, const SyncOptions& options = {}) {
        return syncLibrary(store, url, options);
    }
    QString host;
    // Declared before store, so that store is destroyed first, while the folder with its file
    // still exists.
    QTemporaryDir dir;
    SqliteStore store;
};

// A statement on a library file, past the store.
bool onFile(const QString& path, const QString& statement) {
    // Qt keeps connections in a table for the whole process, by name. A fresh name keeps this one
    // apart from the store's own connection.
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        // The block ends the life of the connection object and its query before removeDatabase,
        // which must not be called while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The members are public because the fault table's lambdas reach them through a reference to the
// fixture, which protected access would not allow.
class TeamSync : public ::testing::Test {
public:
    // Also called by hand, once per fault case, to give each case a new empty database on the same
    // server.
    void SetUp() override {
        ASSERT_TRUE(team().isRunning()) << team().error().toStdString();
        m_url = team().freshDatabase();
        ASSERT_FALSE(m_url.isEmpty()) << team().error().toStdString();
        m_database = QUrl(m_url).path().mid(1);
    }
    // The server of this test's message language.
    TeamServer& team() { return server(m_messages); }
    kx7::test::PgCluster& cluster() { return team().cluster(); }
    // One value read on the server's database, as the superuser.
    QString onServer(const QString& statement) {
        // Used for commands such as CREATE TRIGGER too, whose output is ignored. The result is
        // trimmed so that a count can be compared with plain text such as "5".
        QString out;
        EXPECT_TRUE(cluster().sqlIn(m_database, statement, &out)) << out.toStdString();
        return out.trimmed();
    }
    QString m_messages = QStringLiteral("C");
    QString m_url;
    QString m_database;
};

// The same against a server that answers in English and one that answers in German: faults are
// told apart by the server's codes, never by its words.
class TeamSyncFaults : public TeamSync, public ::testing::WithParamInterface<QString> {
public:
    TeamSyncFaults() { m_messages = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Messages, TeamSyncFaults,
                         ::testing::Values(QStringLiteral("C"), kGermanMessages),
                         [](const auto& info) {
                             return info.param == QLatin1String("C") ? std::string("English")
                                                                     : std::string("German");
                         });

// The fixture itself: the German server words its errors in German.
TEST(TeamServerMessages, theGermanServerAnswersInGerman) {
    // Guards the German runs of the fault tests: if this server answered in English, they would
    // pass while only repeating the English ones.
    ASSERT_TRUE(server(kGermanMessages).isRunning())
        << server(kGermanMessages).error().toStdString();
    QString said;
    EXPECT_FALSE(server(kGermanMessages).cluster().sql(QStringLiteral("SELECT 1/0"), &said));
    EXPECT_TRUE(said.contains(QStringLiteral("Division durch Null"))) << said.toStdString();
}

TEST(ServerAddresses, anAddressIsTakenApartAndOneThatCouldCarryMoreIsRefused) {
    // The user, host, port, database and options are compared only when refusal is empty. A port
    // of -1 means that the address names none.
    struct Case {
        const char* url;
        const char* user;
        const char* host;
        int port;
        const char* database;
        QStringList options;
        const char* refusal; // empty: accepted
    };
    // A host and port given in the query fill the same fields as those before the path, so
    // "?host=/run/postgresql&port=5432" leaves options empty. A space separates settings in a
    // libpq connection string and a semicolon does so in Qt's connect options; a value such as
    // "require host=evil", passed on whole, could therefore set another host.
    const std::vector<Case> cases = {
        {"postgresql://kx7@db.example.org:5433/team?sslmode=verify-full",
         "kx7",
         "db.example.org",
         5433,
         "team",
         {QStringLiteral("sslmode=verify-full")},
         ""},
        {"postgres://kx7@db/team", "kx7", "db", -1, "team", {}, ""},
        {"postgresql://kx7@/team?host=/run/postgresql&port=5432",
         "kx7",
         "/run/postgresql",
         5432,
         "team",
         {},
         ""},
        {"postgresql://kx7@[::1]:5432/team", "kx7", "::1", 5432, "team", {}, ""},
        {"postgresql:///?service=team", "", "", -1, "", {QStringLiteral("service=team")}, ""},
        {"postgresql://kx7:s3cret@db/team", "", "", -1, "", {}, "holds a password"},
        {"postgresql://kx7@db/team?password=s3cret", "", "", -1, "", {}, "holds a password"},
        {"postgresql://kx7:s3cret/x@db/team", "", "", -1, "", {}, "holds a password"},
        {"postgresql://kx7@db/team?options=-c%20x=1", "", "", -1, "", {}, "\"options\" is not one"},
        {"postgresql://kx7@db/team?sslmode=require%20host=evil",
         "",
         "",
         -1,
         "",
         {},
         "has a value this program does not pass on"},
        {"postgresql://kx7@db/team?sslrootcert=a;host=evil",
         "",
         "",
         -1,
         "",
         {},
         "has a value this program does not pass on"},
        {"http://db/team", "", "", -1, "", {}, "does not start with postgresql://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        const auto address = parseServerAddress(QString::fromUtf8(c.url), &error);
        // A first character other than the terminating zero means that a refusal is expected.
        if (*c.refusal) {
            EXPECT_FALSE(address);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
            // The refusal must not quote the password it complains about.
            EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));
            continue;
        }
        // Fatal, because the lines below dereference the address.
        ASSERT_TRUE(address) << error.toStdString();
        EXPECT_EQ(address->user, c.user);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->database, c.database);
        EXPECT_EQ(address->options, c.options);
    }
}

TEST_F(TeamSync, twoLaptopsSeeEachOthersSnapshotsAfterASync) {
    Laptop a(QStringLiteral("laptop-a"));
    Laptop b(QStringLiteral("laptop-b"));
    // A minute back, so that the reads at 0, 10 and 20 seconds after it still lie in the past.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-60);
    a.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 140, 130, 0"), t0);
    b.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 150, 130, 0"), t0.addSecs(10));
    b.read(QStringLiteral("Unit 5"), QStringLiteral("OV = 1, 160, 130, 0"), t0.addSecs(20));
    // An unnamed relay on a's Comm 2: b knows it by its id, not by a's port.
    SnapshotRecord unnamedRead =
        readOn(QStringLiteral("Comm 2"),
               withLine(defaultLines(TocVariant()), QStringLiteral("OV = 1, 170, 130, 0")));
    // The uuid identifies the relay on both laptops. The numeric relayId belongs to a's own
    // library file and would mean nothing in b's.
    const QString unnamedUuid = a.store.relay(a.store.record(unnamedRead).relayId)->uuid;
    // Unit 3 and the unnamed relay, one snapshot each.
    EXPECT_EQ(a.store.unsharedCount(), 2);

    const SyncResult first = a.sync(m_url);
    ASSERT_TRUE(first.ok()) << first;
    EXPECT_EQ(first.pushed, 2);
    EXPECT_EQ(first.unshared, 0);
    const SyncResult second = b.sync(m_url);
    ASSERT_TRUE(second.ok()) << second;
    // b's own reads of Unit 3 and Unit 5, which it made before it knew of a's library.
    EXPECT_EQ(second.pushed, 2);
    EXPECT_EQ(second.pulled, 2); // a's reads of Unit 3 and of the unnamed relay
    const SyncResult third = a.sync(m_url);
    ASSERT_TRUE(third.ok()) << third;
    EXPECT_EQ(third.pushed, 0);
    // Both of b's snapshots arrive but only one relay is new: a already had a Unit 3, and the two
    // are joined by name although each laptop created its own.
    EXPECT_EQ(third.pulled, 2);
    EXPECT_EQ(third.relaysPulled, 1); // Unit 5

    for (Laptop* laptop : {&a, &b}) {
        SCOPED_TRACE(laptop->host.toStdString());
        const auto unit3 = laptop->store.relayNamed(QStringLiteral("Unit 3"));
        ASSERT_TRUE(unit3);
        const auto history = laptop->store.history(unit3->id);
        // Fatal, because both entries are read by index below. The newest comes first: b read Unit
        // 3 ten seconds after a did, so its snapshot is at 0.
        ASSERT_EQ(history.size(), 2u);
        // Both kept, in time order, each with who recorded it and where.
        EXPECT_EQ(history[0].origin.host, "laptop-b");
        EXPECT_EQ(history[1].origin.host, "laptop-a");
        const auto changes = laptop->store.changes(unit3->id);
        ASSERT_EQ(changes.size(), 1u);
        // Neither laptop saw both values itself. The change from a's 140 to b's 150 can be worked
        // out only once the two snapshots stand in one history.
        EXPECT_EQ(changeText(changes[0]), "Over Voltage Trip Level 140 V \u2192 150 V");
        EXPECT_TRUE(laptop->store.relayNamed(QStringLiteral("Unit 5")));
        const auto unnamed = laptop->store.relayWithUuid(unnamedUuid);
        ASSERT_TRUE(unnamed);
        // The port means something only on the laptop that read the relay, so b shows the first 8
        // characters of the uuid instead.
        EXPECT_EQ(unnamed->displayName(), laptop == &a ? QStringLiteral("unnamed relay on Comm 2")
                                                       : "unnamed relay " + unnamedUuid.left(8));
        // Two snapshots from each laptop.
        EXPECT_EQ(laptop->store.snapshotCount(), 4);
        EXPECT_EQ(laptop->store.unsharedCount(), 0);
    }
}

// Every way the server can fail a laptop: the laptop says so, keeps its snapshot, and shares
// it once the fault is mended.
TEST_P(TeamSyncFaults, aServerFaultLosesNothingAndTheSnapshotIsSharedOnceMended) {
    struct Case {
        const char* what;
        // Runs on the case's new database before the laptop records anything. The address it
        // returns need not be the one the mended sync uses.
        std::function<QString(TeamSyncFaults&)> fault; // sets it up; the address to sync with
        ServerFault expected;
        QString inMessage;
        std::function<QString(TeamSyncFaults&)> mend; // mends it; the address to sync with then
    };
    QTemporaryDir pgpass;
    ASSERT_TRUE(pgpass.isValid());
    const QString pgpassFile = pgpass.filePath(QStringLiteral("pgpass"));
    // Replaces the whole password file. The database and user fields are wildcards, so the entry
    // fits any login on this cluster, but it matters only where the server asks for a password.
    const auto writePgpass = [&](TeamSync& t, const QString& password) {
        QFile file(pgpassFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("%1:%2:*:*:%3\n")
                       .arg(t.cluster().socketDir())
                       .arg(t.cluster().port())
                       .arg(password)
                       .toUtf8());
        // Needed for libpq to use the file at all; it ignores one that others can read.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    // The sync runs in this process, so libpq takes the variable from the test's own environment.
    qputenv("PGPASSFILE", pgpassFile.toLocal8Bit());
    // Each case breaks one thing and repairs it again. Roles belong to the cluster and outlast the
    // case's database, so no two cases may create the same one, and a change to the shared kx7
    // role has to be undone.
    const std::vector<Case> cases = {
        {"the server stopped",
         [](TeamSyncFaults& t) {
             // The database was created before the stop and is still there after the restart, so
             // the same address serves for both syncs.
             EXPECT_TRUE(t.cluster().stop());
             return t.m_url;
         },
         ServerFault::Unreachable, "cannot be reached",
         [](TeamSyncFaults& t) {
             EXPECT_TRUE(t.cluster().start()) << t.cluster().error().toStdString();
             return t.m_url;
         }},
        {"no server at the address",
         [](TeamSyncFaults& t) {
             // The server keeps running; only the address is wrong, naming a folder below the real
             // socket folder.
             return QString(t.m_url).replace(t.cluster().socketDir(),
                                             t.cluster().socketDir() + QStringLiteral("/none"));
         },
         ServerFault::Unreachable, "cannot be reached", [](TeamSyncFaults& t) { return t.m_url; }},
        {"a wrong password",
         [&](TeamSyncFaults& t) {
             // carol gets a password and a database of her own, so that after the password is
             // corrected nothing else keeps her from creating the tables.
             EXPECT_TRUE(t.cluster().createRole(QStringLiteral("carol"), QStringLiteral("right")));
             EXPECT_TRUE(
                 t.cluster().createDatabase(QStringLiteral("carols"), QStringLiteral("carol")));
             writePgpass(t, QStringLiteral("wrong"));
             return t.team().urlOf(QStringLiteral("carols"), QStringLiteral("carol"));
         },
         ServerFault::Login, "refused the login",
         [&](TeamSyncFaults& t) {
             // Only the file changes. The same address then works, which shows that the password
             // is looked up anew for each sync.
             writePgpass(t, QStringLiteral("right"));
             return t.team().urlOf(QStringLiteral("carols"), QStringLiteral("carol"));
         }},
        {"a database the server does not have",
         [](TeamSyncFaults& t) { return t.team().urlOf(QStringLiteral("not_made_yet")); },
         ServerFault::NoDatabase, "names a database the server does not have",
         [](TeamSyncFaults& t) {
             // Owned by the role the address logs in with, since the first sync has to create the
             // tables in it.
             EXPECT_TRUE(
                 t.cluster().createDatabase(QStringLiteral("not_made_yet"), TeamServer::kUser));
             return t.team().urlOf(QStringLiteral("not_made_yet"));
         }},
        {"a role the server does not know",
         [](TeamSyncFaults& t) { return t.team().urlOf(t.m_database, QStringLiteral("dave")); },
         ServerFault::Login, "refused the login",
         [](TeamSyncFaults& t) {
             EXPECT_TRUE(t.cluster().createRole(QStringLiteral("dave")));
             // dave does not own this database. Being able to log in is not enough, because his
             // sync is the first one here and has to create the tables in schema public.
             t.onServer(QStringLiteral("GRANT ALL ON SCHEMA public TO dave"));
             return t.team().urlOf(t.m_database, QStringLiteral("dave"));
         }},
        {"a role at its limit of connections",
         [](TeamSyncFaults& t) {
             // A limit of 0 refuses each new login of the role at once, so the server looks full
             // without having to be filled. The statement itself runs as the superuser, whom the
             // limit does not bind.
             t.onServer(QStringLiteral("ALTER ROLE kx7 CONNECTION LIMIT 0"));
             return t.m_url;
         },
         ServerFault::Busy, "too busy",
         [](TeamSyncFaults& t) {
             // -1 means no limit. Without this the role would stay shut out, and every later case
             // that logs in as kx7 on this cluster would fail.
             t.onServer(QStringLiteral("ALTER ROLE kx7 CONNECTION LIMIT -1"));
             return t.m_url;
         }},
        {"a write the server gives up on (a deadlock)",
         [](TeamSyncFaults& t) {
             // A sync with nothing to push, made so that the snapshots table exists before a
             // trigger is put on it.
             EXPECT_TRUE(Laptop(QStringLiteral("laptop-b")).sync(t.m_url).ok());
             // The trigger raises the error code of a real deadlock with words of its own. This
             // gives the same outcome on every run, which two competing transactions would not.
             t.onServer(QStringLiteral(
                 "CREATE FUNCTION deadlock() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "RAISE EXCEPTION 'deadlock' USING ERRCODE = 'deadlock_detected'; END $$; "
                 "CREATE TRIGGER deadlock BEFORE INSERT ON snapshots "
                 "FOR EACH ROW EXECUTE FUNCTION deadlock()"));
             return t.m_url;
         },
         ServerFault::Busy, "too busy",
         [](TeamSyncFaults& t) {
             // The function stays behind in this case's database, where nothing calls it any more.
             t.onServer(QStringLiteral("DROP TRIGGER deadlock ON snapshots"));
             return t.m_url;
         }},
        {"a user who may only read",
         [](TeamSyncFaults& t) {
             // Something for the reader to pull: its sync can fetch this snapshot before the
             // server refuses the push.
             Laptop other(QStringLiteral("laptop-b"));
             other.read(QStringLiteral("Unit 7"), QStringLiteral("OV = 1, 170, 130, 0"));
             EXPECT_TRUE(other.sync(t.m_url).ok());
             EXPECT_TRUE(t.cluster().createRole(QStringLiteral("reader")));
             // Here the tables already exist when the right is granted. The mend needs no change
             // on the server; it goes back to the address of kx7, who may write.
             EXPECT_TRUE(t.cluster().grantReadOnly(QStringLiteral("reader"), t.m_database));
             return t.team().urlOf(t.m_database, QStringLiteral("reader"));
         },
         ServerFault::ReadOnly, "may be read but not written",
         [](TeamSyncFaults& t) { return t.m_url; }},
        {"a server of a newer schema",
         [](TeamSyncFaults& t) {
             // Creates the schema_version table that the next statement changes.
             EXPECT_TRUE(Laptop(QStringLiteral("laptop-b")).sync(t.m_url).ok());
             // One above the version this program knows, whatever that is at the time, so the case
             // holds when kSchemaVersion is raised.
             t.onServer(
                 QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1));
             return t.m_url;
         },
         ServerFault::NewerSchema, "nothing is written to it",
         [](TeamSyncFaults& t) {
             t.onServer(
                 QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion));
             return t.m_url;
         }},
        {"a password in the address",
         [](TeamSyncFaults& t) {
             // Turns "kx7@" into "kx7:s3cret@" in front of the host.
             return QString(t.m_url).replace(QStringLiteral("kx7@"), QStringLiteral("kx7:s3cret@"));
         },
         ServerFault::BadAddress, "holds a password", [](TeamSyncFaults& t) { return t.m_url; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already called this once before the body. Calling it here gives each
        // case, the first included, a database without tables, triggers or grants from another
        // one.
        SetUp();
        Laptop laptop(QStringLiteral("laptop-a"));
        const QString url = c.fault(*this);
        // Recorded after the fault is in place: keeping a snapshot on the laptop does not depend
        // on the server.
        laptop.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 150, 130, 0"));
        QElapsedTimer clock;
        clock.start();
        const SyncResult failed = laptop.sync(url);
        EXPECT_LT(clock.elapsed(), 20'000)
            << "the connect is bounded"; // not hung; room for a busy machine
        EXPECT_EQ(failed.fault, c.expected) << failed;
        EXPECT_TRUE(failed.message.contains(c.inMessage)) << failed;
        EXPECT_FALSE(failed.message.contains(QStringLiteral("s3cret"))) << failed;
        EXPECT_EQ(failed.unshared, 1) << failed;
        // The laptop's own snapshot and whatever the failed sync pulled. That may be more than
        // nothing for the user who can only read, so the count is taken from the result and not
        // fixed at 1.
        EXPECT_EQ(laptop.store.snapshotCount(), 1 + failed.pulled);

        const SyncResult mended = laptop.sync(c.mend(*this));
        EXPECT_TRUE(mended.ok()) << mended;
        // Exactly one: the failed attempt neither lost the snapshot nor left it counted as shared.
        EXPECT_EQ(mended.pushed, 1) << mended;
        EXPECT_EQ(mended.unshared, 0) << mended;
    }
    // Taken out again so that later tests in this process do not log in with this file, which is
    // deleted with its folder.
    qunsetenv("PGPASSFILE");
}

TEST_F(TeamSync, aServerKilledMidSyncKeepsWholeBatchesAndTheRestIsPushedNextTime) {
    Laptop laptop(QStringLiteral("laptop-a"));
    // An empty sync that creates the tables, so that the trigger below can be put on snapshots.
    ASSERT_TRUE(laptop.sync(m_url).ok());
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-100);
    // The values run from 100 to 111 one second apart. Each differs from the one before, so 12
    // snapshots make 11 changes.
    for (int i = 0; i < 12; ++i)
        laptop.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, %1, 130, 0").arg(100 + i),
                    t0.addSecs(i));
    // The seventh snapshot's insert stalls the second batch, so the server dies inside it.
    onServer(QStringLiteral(
        "CREATE FUNCTION stall() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF (SELECT COUNT(*) FROM snapshots) = 7 THEN PERFORM pg_sleep(60); END IF; "
        "RETURN NEW; END $$; "
        "CREATE TRIGGER stall AFTER INSERT ON snapshots FOR EACH ROW EXECUTE FUNCTION stall()"));
    // The sync blocks the test's own thread inside the stalled insert, so a second thread has to
    // notice the stall and kill the server.
    std::thread killer([this] {
        QElapsedTimer waited;
        waited.start();
        QString out;
        // Gives up after 30 seconds and kills the server all the same, so the sync cannot wait on
        // it for good.
        while (waited.elapsed() < 30'000) {
            // A session inside pg_sleep shows this wait event. Seeing it proves that the second
            // batch has begun and is not yet committed, which a fixed delay could not.
            cluster().sql(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                         "WHERE wait_event = 'PgSleep'"),
                          &out);
            if (out.trimmed() == QLatin1String("1"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        cluster().kill();
    });
    SyncOptions batches;
    // Twelve snapshots go as batches of 5, 5 and 2. The trigger counts the 5 committed rows and
    // those of its own transaction, so it reaches 7 at the second row of the second batch.
    batches.pushBatch = 5;
    const SyncResult killed = laptop.sync(m_url, batches);
    // Joined before anything is checked: a std::thread destroyed while still joinable ends the
    // whole program.
    killer.join();
    EXPECT_EQ(killed.fault, ServerFault::Unreachable) << killed;
    // Only the committed batch counts. The 2 rows inserted before the kill are not reported as
    // pushed, which leaves 12 - 5 = 7 unshared.
    EXPECT_EQ(killed.pushed, 5) << killed;
    EXPECT_EQ(killed.unshared, 7) << killed;

    // On this start PostgreSQL recovers from the kill: what was committed is kept and the
    // half-done transaction is gone.
    ASSERT_TRUE(cluster().start()) << cluster().error().toStdString();
    // Only the whole first batch, each snapshot with its text and relay.
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(*) FROM snapshots")), "5");
    // Counts snapshots whose text is missing. Text and snapshot must arrive in the same
    // transaction, or a kill between them could leave such a row.
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(*) FROM snapshots s LEFT JOIN contents c "
                                      "ON c.sha256 = s.sha256 WHERE c.sha256 IS NULL")),
              "0");
    // Has to go before the next sync, whose second row would again be the seventh in the table and
    // would sleep for a minute.
    onServer(QStringLiteral("DROP TRIGGER stall ON snapshots"));
    const SyncResult next = laptop.sync(m_url, batches);
    ASSERT_TRUE(next.ok()) << next;
    EXPECT_EQ(next.pushed, 7);
    EXPECT_EQ(next.unshared, 0);
    // Equal numbers mean that no snapshot is there twice, although part of the second batch has
    // been sent two times.
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(DISTINCT uuid) || ' ' || COUNT(*) "
                                      "FROM snapshots")),
              "12 12");
    // One change between each pair of neighbours, with none lost or doubled where the two syncs
    // meet.
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(*) FROM changes")), "11");
}

TEST_F(TeamSync, twoLaptopsSyncingOneRelayAtOnceKeepEverySnapshotOnce) {
    constexpr int kEach = 30;
    // What a thread hands back. Each thread writes only its own element and the test reads them
    // after both joins, so no lock is needed.
    struct Seen {
        QString failure;
        qint64 history = 0;
        QStringList journal;
    };
    Seen seen[2];
    // Lets neither laptop start its second sync before both have finished their first. Otherwise
    // one could end both syncs while the other still had snapshots to push, and would miss them.
    std::latch pushed(2);
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-1000);
    const auto laptopRun = [&](int n) {
        // Made inside the thread, because Qt allows a database connection to be used only in the
        // thread that created it.
        Laptop laptop(QStringLiteral("laptop-%1").arg(n));
        // Laptop 0 records 100, 102 and so on to 158, laptop 1 records 101 to 159, each at the
        // matching second after t0. Put together, the values rise by one every second.
        for (int i = 0; i < kEach; ++i)
            laptop.read(QStringLiteral("Unit 3"),
                        QStringLiteral("OV = 1, %1, 130, 0").arg(100 + 2 * i + n),
                        t0.addSecs(2 * i + n)); // the two laptops' reads interleave in time
        SyncOptions small;
        // Thirty snapshots take 8 commits instead of one, which gives the two laptops many more
        // chances to meet in the middle of a sync.
        small.pushBatch = 4;
        const SyncResult first = laptop.sync(m_url, small);
        // Has to be reached whatever the first sync gave. Returning early on a failure would leave
        // the other thread waiting here for ever, so the result is looked at only afterwards.
        pushed.arrive_and_wait();
        const SyncResult second = laptop.sync(m_url, small);
        if (!first.ok() || !second.ok())
            seen[n].failure = first.message + second.message;
        const auto relay = laptop.store.relayNamed(QStringLiteral("Unit 3"));
        // Leaves history at 0, which the checks after the joins report as a failure.
        if (!relay)
            return;
        seen[n].history = qint64(laptop.store.history(relay->id).size());
        for (const ChangeRow& change : laptop.store.changes(relay->id))
            seen[n].journal << changeText(change);
    };
    std::thread a(laptopRun, 0);
    std::thread b(laptopRun, 1);
    a.join();
    b.join();
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.failure.isEmpty()) << s.failure.toStdString();
        // Both laptops hold all 60 snapshots, and since each differs from its neighbour the
        // journal has 59 changes.
        EXPECT_EQ(s.history, 2 * kEach);
        EXPECT_EQ(s.journal.size(), 2 * kEach - 1);
    }
    // The entries must also agree in text and order. Each laptop held only every second value at
    // first, so changes worked out then, such as 100 to 102, must have given way to 100 to 101 and
    // 101 to 102.
    EXPECT_EQ(seen[0].journal.join(u'\n').toStdString(), seen[1].journal.join(u'\n').toStdString())
        << "both laptops tell one story";
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(DISTINCT uuid) || ' ' || COUNT(*) "
                                      "FROM snapshots")),
              QStringLiteral("%1 %1").arg(2 * kEach));
    // Each laptop created its Unit 3 without knowing of the other's, and both pushed at the same
    // time; the server must still end up with a single relay.
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(*) FROM relays")), "1");
}

TEST_F(TeamSync, aSnapshotPushedTwiceIsKeptOnce) {
    Laptop laptop(QStringLiteral("laptop-a"));
    laptop.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 150, 130, 0"));
    ASSERT_TRUE(laptop.sync(m_url).ok());
    // As when the server's answer to a commit is lost: the laptop does not know it arrived.
    laptop.store.close();
    // An empty shared_utc is what makes the store count a snapshot as unshared. The store is
    // closed meanwhile, so it cannot hold on to the old state.
    ASSERT_TRUE(onFile(laptop.dir.filePath(QStringLiteral("library.sqlite")),
                       QStringLiteral("UPDATE snapshots SET shared_utc = NULL")));
    ASSERT_TRUE(laptop.store.open(laptop.dir.filePath(QStringLiteral("library.sqlite"))).ok);
    EXPECT_EQ(laptop.store.unsharedCount(), 1);
    const SyncResult again = laptop.sync(m_url);
    ASSERT_TRUE(again.ok()) << again;
    // The server already has this uuid, so nothing is added and the push does not count, but the
    // laptop marks the snapshot as shared again.
    EXPECT_EQ(again.pushed, 0);
    EXPECT_EQ(again.unshared, 0);
    EXPECT_EQ(onServer(QStringLiteral("SELECT COUNT(*) FROM snapshots")), "1");
}

} // namespace
} // namespace testing
} // namespace kx7::library
