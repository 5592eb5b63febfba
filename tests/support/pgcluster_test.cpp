// The tests' own PostgreSQL server, as the team library's tests use it: reached through Qt's QPSQL
// driver over its socket, its password and read-only roles, stopped, killed and started again,
// and never left running after the test, however the test ends.

#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <sys/shm.h>

using kx7::test::PgCluster;

namespace {

// The same name serves the check in usable() and each Connection, so that check speaks for the
// driver the tests then open.
const QString kDriver = QStringLiteral("QPSQL");

// One QPSQL connection, bounded to 5 s as the program's, removed with the object.
class Connection {
public:
    // Opens the connection at once and never throws: a refusal is kept in opened() and error(),
    // which the refusal tests read. Each object takes a new name from the counter
    // (pgcluster-test-1, pgcluster-test-2, ...), because addDatabase with a name already in use
    // would replace the other connection.
    Connection(const PgCluster& cluster, const QString& user, const QString& database,
               const QString& password = {})
        : m_name(QStringLiteral("pgcluster-test-%1").arg(++s_count)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_name);
        db.setHostName(cluster.socketDir());
        db.setPort(cluster.port());
        db.setUserName(user);
        db.setDatabaseName(database);
        // An unset password is what sends libpq to PGPASSFILE, so the cases with an empty password
        // test that lookup.
        if (!password.isEmpty())
            db.setPassword(password);
        // libpq counts this in seconds, and it bounds only the connecting, not the statements run
        // later.
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        m_opened = db.open();
        m_error = db.lastError().text();
    }
    // The handle from database() is a temporary that is gone before removeDatabase runs. Qt warns
    // about a connection still in use if a handle or query outlives this point, which is why the
    // class keeps only the name and exec() and column() keep their queries local.
    ~Connection() {
        database().close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] bool opened() const { return m_opened; }
    [[nodiscard]] const QString& error() const { return m_error; }
    // The false matters: by default QSqlDatabase::database opens a closed connection, so merely
    // asking for the handle of a refused one, as the destructor does, would try to connect again.
    [[nodiscard]] QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    // Empty when the statement ran, else its error.
    [[nodiscard]] QString exec(const QString& statement) const {
        QSqlQuery query(database());
        return query.exec(statement) ? QString() : query.lastError().text();
    }
    // The first column of every row, or the error as the one entry.
    [[nodiscard]] QStringList column(const QString& statement) const {
        QSqlQuery query(database());
        // Returned as a row, the error makes a comparison with the expected rows fail and show the
        // server's reason, where an empty list would hide it.
        if (!query.exec(statement))
            return {QStringLiteral("error: ") + query.lastError().text()};
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        return values;
    }

private:
    // Only ever counts up, so the name of a removed connection is not used again.
    static inline int s_count = 0;
    QString m_name;
    bool m_opened = false;
    QString m_error;
};

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old state is read in the initialisers, before the body overwrites the variable. The name
    // is kept as a pointer, not copied, so it must outlive the object, as a string literal does.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // qgetenv gives an empty value both for an unset variable and for an empty one; m_had
        // tells them apart, so a variable that was unset is removed again and not left set to
        // nothing.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// googletest prints a std::string but has no output for QString; the result is UTF-8.
std::string text(const QString& s) {
    return s.toStdString();
}

// A missing server or driver fails the test with the way to install it; it never skips.
::testing::AssertionResult usable(const PgCluster& cluster) {
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return ::testing::AssertionFailure() << "Qt's PostgreSQL driver QPSQL is missing "
                                                "(scripts/setup.sh installs libqt6sql6-psql)";
    if (!cluster.isRunning())
        return ::testing::AssertionFailure() << "no PostgreSQL cluster: " << text(cluster.error());
    return ::testing::AssertionSuccess();
}

// One cluster for the tests that leave it running; each uses databases and roles of its own.
class PgClusterTest : public ::testing::Test {
protected:
    // A cluster that could not be made does not stop the suite here; SetUp reports its error() in
    // each test.
    static void SetUpTestSuite() { s_cluster = std::make_unique<PgCluster>(); }
    // Ends the server while the test program is still running normally, not during the destruction
    // of static objects.
    static void TearDownTestSuite() { s_cluster.reset(); }
    // A fatal failure in SetUp keeps googletest from running the test's body, so the tests need
    // not check the cluster again.
    void SetUp() override { ASSERT_TRUE(usable(cluster())); }
    static PgCluster& cluster() { return *s_cluster; }

private:
    // Static because googletest makes a new fixture object for each test. Roles belong to the
    // whole cluster and not to one database, so a new test here must choose role names, as well as
    // database names, that no other test of the suite uses.
    static inline std::unique_ptr<PgCluster> s_cluster;
};

TEST_F(PgClusterTest, servesQpsqlOverItsSocketAndNotOnTcp) {
    // The role comes first: CREATE DATABASE can only name an owner that exists.
    ASSERT_TRUE(cluster().createRole(QStringLiteral("librarian"))) << text(cluster().error());
    ASSERT_TRUE(cluster().createDatabase(QStringLiteral("team"), QStringLiteral("librarian")))
        << text(cluster().error());

    const Connection librarian(cluster(), QStringLiteral("librarian"), QStringLiteral("team"));
    ASSERT_TRUE(librarian.opened()) << text(librarian.error());
    EXPECT_EQ(librarian.exec(QStringLiteral("CREATE TABLE relays (id serial PRIMARY KEY, "
                                            "name text NOT NULL)")),
              QString());
    EXPECT_EQ(librarian.exec(QStringLiteral("INSERT INTO relays (name) VALUES ('Überstrom G1')")),
              QString());
    EXPECT_EQ(librarian.column(QStringLiteral("SELECT name FROM relays")),
              QStringList{QStringLiteral("Überstrom G1")});
    EXPECT_EQ(librarian.column(QStringLiteral("SELECT current_user")),
              QStringList{QStringLiteral("librarian")});

    QString listening;
    ASSERT_TRUE(cluster().sql(QStringLiteral("SHOW listen_addresses"), &listening));
    // With an empty listen_addresses PostgreSQL opens no TCP socket at all. The port differs from
    // libpq's default, so a client that loses it cannot reach this server by luck.
    EXPECT_EQ(listening, QString());
    EXPECT_NE(cluster().port(), 5432);
}

TEST_F(PgClusterTest, urlIsOneLibpqConnectsWith) {
    // Both names hold a character that a URL cannot carry as it is: the space must become %20, and
    // the slash %2F, or it would not read as part of the database name.
    const QString user = QStringLiteral("field engineer");
    const QString database = QStringLiteral("team/url");
    ASSERT_TRUE(cluster().createRole(user)) << text(cluster().error());
    ASSERT_TRUE(cluster().createDatabase(database, user)) << text(cluster().error());

    const QString url = cluster().url(user, database);
    // The folder is expected just as socketDir() gives it, so url() must leave its slashes alone,
    // and the temporary path must hold nothing that needs encoding.
    EXPECT_EQ(url, QStringLiteral("postgresql://field%20engineer@/team%2Furl?host=") +
                       cluster().socketDir() + QStringLiteral("&port=") +
                       QString::number(cluster().port()));
    QProcess psql;
    // -X skips the user's psqlrc, -A and -t leave the bare value without padding or header, and -w
    // forbids a password prompt, which would otherwise wait for input. The URL stands where psql
    // takes the database name.
    psql.start(cluster().program(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-w"), QStringLiteral("-c"),
                QStringLiteral("SELECT current_user || '|' || current_database()"), url});
    ASSERT_TRUE(psql.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(psql.readAllStandardOutput()).trimmed(),
              QStringLiteral("field engineer|team/url"))
        << psql.readAllStandardError().toStdString();
}

struct PasswordCase {
    const char* name;
    const char* pgpass; // {dir}: the socket folder, {port}: its port; nullptr: none
    // Applied only when pgpass is given; the rows without a file carry a value that is not used.
    QFile::Permissions mode;
    const char* password; // given to the driver; empty: libpq looks in PGPASSFILE
    const char* refusal;  // part of the error; nullptr: the connection opens
};

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// libpq's own words (its translations keep them) and the server's (lc_messages is C).
const char* const kNoPassword = "no password supplied";
// Names the role, so these cases hold only for a role called engineer.
const char* const kWrongPassword = "password authentication failed for user \"engineer\"";

TEST_F(PgClusterTest, passwordRoleLogsInOnlyWithItsPassword) {
    // The quote makes createRole prove its SQL quoting. The last case gives the same password
    // without the quote and must be refused.
    const QString password = QStringLiteral("s3cr'et");
    ASSERT_TRUE(cluster().createRole(QStringLiteral("engineer"), password))
        << text(cluster().error());
    ASSERT_TRUE(cluster().createDatabase(QStringLiteral("site"))) << text(cluster().error());

    const PasswordCase cases[] = {
        {"pgpass naming the socket folder", "{dir}:{port}:site:engineer:s3cr'et", kOwnerOnly, "",
         nullptr},
        {"pgpass of wildcards", "*:*:*:engineer:s3cr'et", kOwnerOnly, "", nullptr},
        // libpq maps only its default socket folder to localhost.
        {"pgpass naming localhost", "localhost:{port}:*:engineer:s3cr'et", kOwnerOnly, "",
         kNoPassword},
        {"pgpass with a wrong password", "{dir}:{port}:*:engineer:wrong", kOwnerOnly, "",
         kWrongPassword},
        // libpq ignores a password file others may read.
        {"pgpass readable by others", "{dir}:{port}:site:engineer:s3cr'et",
         kOwnerOnly | QFile::ReadGroup | QFile::ReadOther, "", kNoPassword},
        {"no pgpass", nullptr, kOwnerOnly, "", kNoPassword},
        {"password given", nullptr, kOwnerOnly, "s3cr'et", nullptr},
        {"wrong password given", nullptr, kOwnerOnly, "s3cret", kWrongPassword},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no password file is left over from the one before.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString passFile = home.filePath(QStringLiteral("pgpass"));
        if (c.pgpass) {
            QFile file(passFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // For a folder /tmp/x and port 6000 the first case becomes
            // /tmp/x:6000:site:engineer:s3cr'et.
            file.write(QString::fromLatin1(c.pgpass)
                           .replace(QStringLiteral("{dir}"), cluster().socketDir())
                           .replace(QStringLiteral("{port}"), QString::number(cluster().port()))
                           .toUtf8() +
                       '\n');
            file.close();
            // A new file gets its mode from the umask, which often lets others read it; libpq
            // would then ignore it, so the mode is set explicitly.
            ASSERT_TRUE(file.setPermissions(c.mode));
        }
        // Set even when no file was written: PGPASSFILE then names a missing file, and libpq does
        // not fall back to the account's own ~/.pgpass. It stands before the connection because
        // libpq reads it while connecting.
        const ScopedEnvironment pgpass("PGPASSFILE", QFile::encodeName(passFile));
        const Connection engineer(cluster(), QStringLiteral("engineer"), QStringLiteral("site"),
                                  QString::fromLatin1(c.password));
        if (!c.refusal) {
            ASSERT_TRUE(engineer.opened()) << text(engineer.error());
            EXPECT_EQ(engineer.column(QStringLiteral("SELECT current_user")),
                      QStringList{QStringLiteral("engineer")});
        } else {
            EXPECT_FALSE(engineer.opened());
            // Only a part is compared, since libpq wraps the message in words of the client's
            // locale.
            EXPECT_TRUE(engineer.error().contains(QString::fromLatin1(c.refusal)))
                << text(engineer.error());
        }
    }
}

TEST_F(PgClusterTest, readOnlyRoleReadsEveryTableAndWritesNone) {
    PgCluster& pg = cluster();
    ASSERT_TRUE(pg.createRole(QStringLiteral("keeper"))) << text(pg.error());
    ASSERT_TRUE(pg.createRole(QStringLiteral("auditor"))) << text(pg.error());
    ASSERT_TRUE(pg.createDatabase(QStringLiteral("fleet"), QStringLiteral("keeper")))
        << text(pg.error());
    // Both tables are made through this connection and so belong to keeper. That matters for the
    // second one: PostgreSQL ties default privileges to the role that creates an object.
    const Connection keeper(pg, QStringLiteral("keeper"), QStringLiteral("fleet"));
    ASSERT_TRUE(keeper.opened()) << text(keeper.error());
    ASSERT_EQ(keeper.exec(QStringLiteral("CREATE TABLE older (id serial PRIMARY KEY, v text); "
                                         "INSERT INTO older (v) VALUES ('before')")),
              QString());
    ASSERT_TRUE(pg.grantReadOnly(QStringLiteral("auditor"), QStringLiteral("fleet")))
        << text(pg.error());
    // Made after the grant: the default privileges cover it.
    ASSERT_EQ(keeper.exec(QStringLiteral("CREATE TABLE newer (id serial PRIMARY KEY, v text); "
                                         "INSERT INTO newer (v) VALUES ('after')")),
              QString());

    const Connection auditor(pg, QStringLiteral("auditor"), QStringLiteral("fleet"));
    ASSERT_TRUE(auditor.opened()) << text(auditor.error());
    EXPECT_EQ(auditor.column(QStringLiteral("SELECT v FROM older")),
              QStringList{QStringLiteral("before")});
    EXPECT_EQ(auditor.column(QStringLiteral("SELECT v FROM newer")),
              QStringList{QStringLiteral("after")});
    // Each statement runs in its own transaction, so one refusal does not spoil the next. nextval
    // counts as a write because it advances the sequence, which SELECT on it does not allow;
    // newer_id_seq is the name PostgreSQL gives the sequence of a serial column id in newer.
    for (const char* write :
         {"INSERT INTO older (v) VALUES ('x')", "INSERT INTO newer (v) VALUES ('x')",
          "UPDATE older SET v = 'x'", "DELETE FROM newer", "TRUNCATE older",
          "CREATE TABLE mine (v text)", "SELECT nextval('newer_id_seq')", "DROP TABLE older"}) {
        SCOPED_TRACE(write);
        const QString error = auditor.exec(QString::fromLatin1(write));
        // DROP TABLE is refused with "must be owner", a missing privilege with "permission
        // denied". A statement that ran gives an empty error, which matches neither and fails the
        // test.
        EXPECT_TRUE(error.contains(QStringLiteral("permission denied")) ||
                    error.contains(QStringLiteral("must be owner")))
            << text(error);
    }
    // An INSERT that got through would make this 2, a TRUNCATE 0.
    EXPECT_EQ(keeper.column(QStringLiteral("SELECT count(*) FROM older")),
              QStringList{QStringLiteral("1")});
}

// Clusters of their own: these stop and kill theirs.
class PgClusterLifeTest : public ::testing::Test {
protected:
    // The row is committed through psql before the test body begins, so it must survive whatever
    // the test does to the server.
    void SetUp() override {
        ASSERT_TRUE(usable(m_cluster));
        ASSERT_TRUE(m_cluster.createDatabase(QStringLiteral("kept"))) << text(m_cluster.error());
        ASSERT_TRUE(m_cluster.sqlIn(QStringLiteral("kept"),
                                    QStringLiteral("CREATE TABLE t (v text); "
                                                   "INSERT INTO t VALUES ('committed')")))
            << text(m_cluster.error());
    }
    // Connects anew on each call, because a connection made earlier does not survive a stop or a
    // kill. A refused connection yields its error as the only row, so the comparison shows it.
    [[nodiscard]] QStringList rows() const {
        const Connection connection(m_cluster, PgCluster::kSuperuser, QStringLiteral("kept"));
        return connection.opened() ? connection.column(QStringLiteral("SELECT v FROM t ORDER BY v"))
                                   : QStringList{connection.error()};
    }

    // Made and destroyed with the fixture object, so each test gets a fresh server, and it is
    // ended even when an assertion leaves the test early.
    PgCluster m_cluster;
};

TEST_F(PgClusterLifeTest, stoppedServerRefusesWithinTheBoundAndServesItsDataAfterStart) {
    ASSERT_TRUE(m_cluster.stop()) << text(m_cluster.error());
    EXPECT_FALSE(m_cluster.isRunning());
    // Looks at the processes themselves, since a server that takes no connections could still have
    // some left.
    EXPECT_TRUE(m_cluster.serverProcesses().isEmpty());

    QElapsedTimer clock;
    clock.start();
    {
        const Connection refused(m_cluster, PgCluster::kSuperuser, QStringLiteral("kept"));
        EXPECT_FALSE(refused.opened());
    }
    // Twice the connect_timeout, so a slow machine passes while a connect without a bound does
    // not.
    EXPECT_LT(clock.elapsed(), 10000) << "the connect must fail within its 5 s bound";

    ASSERT_TRUE(m_cluster.start()) << text(m_cluster.error());
    EXPECT_EQ(rows(), QStringList{QStringLiteral("committed")});
}

TEST_F(PgClusterLifeTest, killedServerDropsItsOpenTransactionAndRecoversOnStart) {
    {
        const Connection writer(m_cluster, PgCluster::kSuperuser, QStringLiteral("kept"));
        ASSERT_TRUE(writer.opened()) << text(writer.error());
        // Without an explicit transaction the INSERT would be committed at once and would rightly
        // survive the kill.
        ASSERT_TRUE(writer.database().transaction());
        ASSERT_EQ(writer.exec(QStringLiteral("INSERT INTO t VALUES ('open')")), QString());

        ASSERT_TRUE(m_cluster.kill()) << text(m_cluster.error());
        EXPECT_FALSE(m_cluster.isRunning());
        EXPECT_TRUE(m_cluster.serverProcesses().isEmpty());
        // The client must learn that its transaction is lost. Recovery finds no commit for the row
        // 'open', so rows() gives only 'committed' after the restart.
        EXPECT_FALSE(writer.database().commit());
    }
    ASSERT_TRUE(m_cluster.start()) << text(m_cluster.error());
    EXPECT_EQ(rows(), QStringList{QStringLiteral("committed")});
}

// Nothing of a cluster outlives its owner: neither after the destructor nor after the owning
// process is killed, when the watchdog cleans up.
// The System V segment a server holds, from its postmaster.pid ("key id" on the seventh line).
int segmentOf(const QString& data) {
    QFile pidFile(data + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return -1;
    // value(6) is the seventh line counted from zero; split keeps empty lines, so an empty listen
    // address before it does not shift the count. simplified() drops the padding: "  5432001
    // 32770" gives the id 32770. A shorter file gives an empty value, hence one part and -1.
    const QList<QByteArray> segment =
        pidFile.readAll().split('\n').value(6).simplified().split(' ');
    return segment.size() == 2 ? segment[1].toInt() : -1;
}

TEST(PgClusterEnd, destructorEndsTheServerAndRemovesItsFolderAlsoAfterAKill) {
    for (const bool killedFirst : {false, true}) {
        SCOPED_TRACE(killedFirst ? "killed first" : "running");
        // Declared outside the block, since they are needed once the cluster is gone.
        QString root;
        QString data;
        int segment = -1;
        {
            PgCluster cluster;
            ASSERT_TRUE(usable(cluster));
            root = cluster.socketDir();
            data = cluster.dataDir();
            // Must be read while the server runs: postmaster.pid goes with the folder.
            segment = segmentOf(data);
            EXPECT_FALSE(cluster.serverProcesses().isEmpty());
            // A postmaster ended by SIGKILL cannot remove its shared memory segment itself, so in
            // this round the cluster's own clean-up has to do it.
            if (killedFirst) {
                ASSERT_TRUE(cluster.kill()) << text(cluster.error());
            }
        }
        EXPECT_TRUE(PgCluster::processesIn(data).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(root));
        shmid_ds info{};
        EXPECT_NE(::shmctl(segment, IPC_STAT, &info), 0) << "segment " << segment << " left";
    }
}

TEST(PgClusterEnd, killedOwnerLeavesNoServerBehind) {
    const QString holderPath = qEnvironmentVariable("KX7_PG_CLUSTER_HOLDER");
    ASSERT_FALSE(holderPath.isEmpty()) << "KX7_PG_CLUSTER_HOLDER is not set";
    QProcess holder;
    holder.start(holderPath, {});
    ASSERT_TRUE(holder.waitForStarted(10000));
    QByteArray line;
    const QDeadlineTimer deadline(120000);
    // Output may arrive in pieces, so it is gathered up to the line's end. The loop also ends when
    // the holder exits, as it does after "failed", or after two minutes.
    while (!line.endsWith('\n') && !deadline.hasExpired() && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(500);
        line += holder.readAll();
    }
    ASSERT_TRUE(line.startsWith("ready ")) << line.toStdString();
    // Skips the six characters of "ready " and the newline: "ready /tmp/x/data" gives /tmp/x/data.
    const QString data = QString::fromLocal8Bit(line.mid(6).trimmed());
    // Shows that there are processes to find, so that finding none later means something.
    EXPECT_FALSE(PgCluster::processesIn(data).isEmpty());

    // SIGKILL leaves the holder no chance to run its destructor; only the watchdog can clean up
    // now. It works in a process of its own, so the result is awaited for up to 30 s.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(kx7::test::waitUntil(
        [&] { return PgCluster::processesIn(data).isEmpty() && !QFileInfo::exists(data); }, 30000))
        << "server processes left: " << PgCluster::processesIn(data).size();
}

} // namespace
