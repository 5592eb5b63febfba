#pragma once

// A PostgreSQL server of the test's own: a throwaway cluster made with initdb in a fresh temporary
// folder and started with pg_ctl, from the newest /usr/lib/postgresql/<version>/bin (else
// `pg_config --bindir`; KX7_PG_BINDIR overrides both). It listens only on a Unix socket in that
// folder, never on TCP, and trades durability for speed: fsync and full_page_writes are off, which
// only a crash of the whole machine would show. synchronous_commit stays on: with it off, a
// commit returns before its WAL leaves the server's memory, and a kill() up to 200 ms later
// loses a transaction the client saw committed. The destructor stops it at once and removes the
// folder.
//
// PostgreSQL refuses to run as root: when the tests run as root (CI), the folder belongs to the
// `postgres` system user (else `nobody`) and initdb and pg_ctl run through `runuser -u USER --`.
// The tests' own clients (psql here, Qt's QPSQL driver in the tests) run as the test process.
//
// A test that ends without the destructor (a crash, a deadline's _exit, ctest's time-out kill)
// still leaves no server: a watchdog in its own session waits for this process to end, then stops
// the cluster's processes and removes the folder.
//
// Authentication over the socket: `trust` for every role except those created with a password
// (createRole), which must give it (`scram-sha-256`). They are members of kPasswordGroup, which
// pg_hba.conf names, so that rule needs no reload. libpq looks the password up in PGPASSFILE (mode
// 0600, else libpq ignores the file) with a line `<socketDir>:<port>:<database>:<user>:<password>`
// (`*` matches any field). A host of `localhost` does NOT match this cluster: libpq maps only its
// default socket folder (/var/run/postgresql) to `localhost`, not a socket folder of our own.
//
// Messages: the server's own (FATAL: password authentication failed ...) are in the language the
// cluster is made with (lc_messages: C, English, unless given, e.g. de_DE.UTF-8 to see that the
// programs tell faults apart by code, never by words); libpq's own ("fe_sendauth: no password
// supplied") and its wrapping of the server's follow the client's locale, which is German in the
// tests ("Verbindung zum Server ... fehlgeschlagen"), so match those parts, not the whole text.
//
// A cluster costs about 1.5 s to make (initdb most of it): share one among the tests of a suite
// (SetUpTestSuite) and give each test its own database (createDatabase, about 0.1 s). Use it
// from one thread.

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace kx7::test {

class PgCluster {
public:
    static inline const QString kSuperuser = QStringLiteral("postgres");
    // The role whose members must authenticate with their password.
    static inline const QString kPasswordGroup = QStringLiteral("kx7_password_login");

    // Makes and starts the cluster (about 1.5 s on an idle machine); error() says why not. The
    // server words its messages in `messages` (its lc_messages; the locale must exist).
    explicit PgCluster(QString messages = QStringLiteral("C"));
    // Stops the server (immediate shutdown, bounded) and removes the folder.
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The server's lc_messages.
    [[nodiscard]] const QString& messages() const { return m_messages; }
    // True while the server runs and takes connections.
    [[nodiscard]] bool isRunning() const;
    // The last failure: why the cluster could not be made or (re)started (with the server log's
    // end), or the last SQL that failed and why. A successful start() clears it.
    [[nodiscard]] const QString& error() const { return m_error; }
    // The folder of the cluster's socket (the `host` of a connection); the data is in its `data`.
    [[nodiscard]] QString socketDir() const { return m_root; }
    [[nodiscard]] QString dataDir() const { return m_root + QStringLiteral("/data"); }
    // Names only the socket file (.s.PGSQL.<port>): a different one for each cluster of a process,
    // none the default 5432, so a client that drops the port fails to connect.
    [[nodiscard]] int port() const { return m_port; }
    // postgresql://USER@/DATABASE?host=<socketDir>&port=<port>, names and folder percent-encoded.
    [[nodiscard]] QString url(const QString& user, const QString& database) const;
    // The path of one of the cluster's programs (psql, pg_dump, ...); empty when not found.
    [[nodiscard]] QString program(const QString& name) const;
    // The postmaster's process id; 0 when none runs.
    [[nodiscard]] qint64 postmasterPid() const;

    // Runs SQL as the superuser in database `postgres` (sqlIn: in `database`) through psql,
    // stopping at the first error; bounded (statement_timeout 30 s). On success `output`, when
    // given, receives the rows (columns joined by |, one row a line); on failure the error.
    bool sql(const QString& statement, QString* output = nullptr) const;
    bool sqlIn(const QString& database, const QString& statement, QString* output = nullptr) const;
    // CREATE DATABASE owned by `owner` (the superuser when empty).
    bool createDatabase(const QString& name, const QString& owner = {});
    // CREATE ROLE; a non-empty password makes it a member of kPasswordGroup, so it must log in
    // with that password.
    bool createRole(const QString& name, const QString& password = {}, bool canLogin = true);
    // `role` may read every table and sequence of `database`'s public schema, also those its owner
    // (or the superuser) creates later, and write nothing.
    bool grantReadOnly(const QString& role, const QString& database);

    // Shuts the server down (fast: open connections are ended), keeping the data.
    bool stop();
    // Starts the stopped (or killed) server again on the same data; true once it takes
    // connections. After kill() it first recovers from the crash.
    bool start();
    // SIGKILLs every process of the server at once (postmaster and backends), as a server that
    // dies mid-transaction; true once none is left. start() brings it back.
    bool kill();

    // The end of the server log, for a failure message.
    [[nodiscard]] QString logTail(int lines = 30) const;
    // The processes whose working folder is the data folder: the server's, and only its.
    [[nodiscard]] QList<qint64> serverProcesses() const;
    // The same for any data folder, also one already removed (a test's check after the end).
    [[nodiscard]] static QList<qint64> processesIn(const QString& dataDir);

    // SQL quoting of a name ("...") and of a text ('...').
    [[nodiscard]] static QString identifier(const QString& name);
    [[nodiscard]] static QString literal(const QString& text);

private:
    bool create();
    bool makeFolder();
    bool writeConfiguration();
    void startWatchdog();
    // Runs initdb or pg_ctl as the server's user, bounded; false unless it ended with 0.
    bool runServerTool(const QString& name, const QStringList& arguments, int timeoutMs,
                       QString* output) const;
    // SIGKILLs the server's processes until none is left; false when some outlast `timeoutMs`.
    bool killAll(int timeoutMs);
    bool waitGone(int timeoutMs) const;
    void removeStaleSegment() const;
    [[nodiscard]] static QString findRunuser();

    QString m_messages;
    QString m_bin;
    QString m_runAs; // the unprivileged user the server runs as; empty: this process's user
    std::optional<QTemporaryDir> m_dir;
    QString m_root; // m_dir's canonical path, as the server's processes see it
    int m_port = 0;
    mutable QString m_error;
    QProcess m_watchdog;
};

} // namespace kx7::test
