/*
 * Sets up a throwaway PostgreSQL cluster in a temporary folder, reached only through a Unix
 * socket, and takes it down again. Construction finds the server tools, makes the folder, starts a
 * watchdog shell, runs initdb, writes the configuration and starts the server; each step needs the
 * one before. The server's processes are recognised by their working folder in /proc, and
 * starting, stopping, killing and cleaning up all rely on that scan. SQL goes through psql as the
 * superuser. Failures return false and leave their text in m_error, which const methods write too.
 */
#include "pgcluster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVersionNumber>
#include <algorithm>
#include <atomic>
#include <utility>

#include <climits>
#include <csignal>
#include <pwd.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7::test {
namespace {

// Generous for a loaded 2-core machine; initdb takes about a second when idle.
constexpr int kInitdbMs = 120000;
constexpr int kStartSeconds = 60; // pg_ctl's own bound; the process gets 30 s more
// Also pg_ctl's own bound; its process gets 15 s more, so 45 s in all.
constexpr int kStopSeconds = 30;
constexpr int kPsqlMs = 60000; // beyond the statement timeout below
// Shorter than kPsqlMs, so a slow statement normally ends with the server's own error text and not
// with a killed psql.
const QString kStatementTimeout = QStringLiteral("30s");
// A sun_path holds 107 characters and the terminating NUL.
constexpr int kSocketPathMax = 107;

// Above the default 5432, and one more for each cluster of the process.
std::atomic<int> nextPort{15432};

// Takes the newest version folder that holds an executable initdb, then falls back on pg_config.
// The result is empty when neither leads to an initdb, which create() reports.
QString findBinDir() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as version numbers: as plain text "9.6" would sort above "16".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString& name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    const QString pgConfig = QStandardPaths::findExecutable(QStringLiteral("pg_config"));
    if (pgConfig.isEmpty())
        return {};
    QProcess config;
    config.start(pgConfig, {QStringLiteral("--bindir")});
    if (!config.waitForFinished(10000)) {
        // A hung pg_config counts as not found. The second wait lets the killed process end before
        // its QProcess is destroyed.
        config.kill();
        config.waitForFinished(5000);
        return {};
    }
    const QString bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
    return QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() ? bin : QString();
}

// The tools' environment: none of the caller's PG* settings (PGHOST, PGPASSWORD, PGOPTIONS, ...)
// and English messages.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries inside the loop does not disturb it.
    for (const QString& key : environment.keys())
        if (key.startsWith(QStringLiteral("PG")))
            environment.remove(key);
    // LC_ALL outranks LANG and the other LC_* variables, so this one entry settles the language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

// Whether every folder from `dir` up to / lets the user pass (the x bit of owner, group or
// others, as the user's own uid and primary group decide).
bool traversableBy(const QString& dir, uid_t uid, gid_t gid) {
    // `dir` must be absolute. The walk ends only at "/", and the parent of a relative path settles
    // at "." for good.
    QString path = dir;
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return false;
        // Only one class counts, as in the kernel: an owner without x is refused even if others
        // have it. With mode 0710 a member of the group passes and a stranger fails.
        const mode_t bit = info.st_uid == uid ? S_IXUSR : info.st_gid == gid ? S_IXGRP : S_IXOTH;
        if ((info.st_mode & bit) == 0)
            return false;
        if (path == QStringLiteral("/"))
            return true;
        path = QFileInfo(path).path();
    }
}

// Waits, bounded, for a tool and collects what it printed; false unless it ended with 0.
bool finish(QProcess& process, int timeoutMs) {
    // A tool that cannot be started fails here as well, so callers need no separate check for a
    // missing program.
    const bool ended = process.waitForStarted(10000) && process.waitForFinished(timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    // The exit code means something only after a normal exit, so the exit status is tested first.
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs in its own session, so a kill of the test's process group spares it. Its standard input
// is a pipe from the test process: a line "done" there says the owner has cleaned up itself;
// the pipe's end without it means that process ended some other way (a crash, a deadline's exit,
// a kill). Then it quits the cluster's server (immediate shutdown), kills what is left after 10 s
// and removes the folder. The server's processes are those whose working folder is the data
// folder; a pid from a stale postmaster.pid is signalled only when it is one of them.
const char* const kWatchdogScript = R"script(
IFS= read -r said
[ "$said" = done ] && exit 0
data="$1"
server() {
  find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$data" 2>/dev/null | cut -d/ -f3
}
pid=$(head -n 1 "$data/postmaster.pid" 2>/dev/null)
case " $(server | tr '\n' ' ') " in *" $pid "*) kill -QUIT "$pid" 2>/dev/null ;; esac
i=0
while [ -n "$(server)" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
for _ in 1 2 3; do
  left=$(server)
  [ -z "$left" ] && break
  kill -KILL $left 2>/dev/null
  sleep 0.2
done
rm -rf "$2"
)script";

} // namespace

// The counter is atomic, so clusters made on several threads get different ports: 15432, 15433 and
// so on. With no TCP the number only names the socket file, so two test processes may use the same
// one in their separate folders.
PgCluster::PgCluster(QString messages) : m_messages(std::move(messages)), m_port(nextPort++) {
    // Nothing is thrown: after a failed setup the object still exists, with the reason in m_error.
    if (!create())
        qWarning("PgCluster: %s", qPrintable(m_error));
}

// The order matters. The server goes first, then its shared memory, which is looked up in
// postmaster.pid and so needs the folder. The watchdog is dismissed last, so it still covers a
// crash during the earlier steps. m_dir is a member and is destroyed only after this body.
PgCluster::~PgCluster() {
    if (!m_root.isEmpty() && !serverProcesses().isEmpty()) {
        // An immediate stop skips the shutdown checkpoint, which would be wasted on data about to
        // be deleted. The result is ignored because killAll() deals with whatever is left.
        runServerTool(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                       QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("-t"),
                       QString::number(kStopSeconds), QStringLiteral("stop")},
                      (kStopSeconds + 15) * 1000, nullptr);
        killAll(15000);
    }
    removeStaleSegment();
    if (m_watchdog.state() != QProcess::NotRunning) {
        // The line has to arrive before the pipe closes: an end of input without it makes the
        // watchdog clean up by force.
        m_watchdog.write("done\n");
        m_watchdog.closeWriteChannel();
        if (!m_watchdog.waitForFinished(20000)) {
            m_watchdog.kill();
            m_watchdog.waitForFinished(5000);
        }
    }
}

bool PgCluster::create() {
    const QString chosen = qEnvironmentVariable("KX7_PG_BINDIR");
    m_bin = chosen.isEmpty() ? findBinDir() : chosen;
    // A folder chosen by the variable is final: if it has no initdb, setup fails and does not fall
    // back on another installation. program() looks in m_bin, so that is set before this check.
    if (!chosen.isEmpty() && program(QStringLiteral("initdb")).isEmpty()) {
        m_error = QStringLiteral("KX7_PG_BINDIR=%1 holds no initdb").arg(chosen);
        return false;
    }
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral(
            "PostgreSQL is not installed: no initdb in /usr/lib/postgresql/<version>/bin nor in "
            "pg_config --bindir (scripts/setup.sh installs the Debian package postgresql)");
        return false;
    }
    if (!makeFolder())
        return false;
    startWatchdog(); // from here on, nothing outlives this process
    QString output;
    // The role named by -U is the one sqlIn() connects as, so both use kSuperuser. The C locale
    // makes text sort by byte value, the same on each machine.
    if (!runServerTool(QStringLiteral("initdb"),
                       {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), kSuperuser,
                        QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=reject"),
                        QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                        QStringLiteral("--locale=C")},
                       kInitdbMs, &output)) {
        m_error = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    if (!writeConfiguration() || !start())
        return false;
    // The group that pg_hba.conf and createRole() name can be created only once the server runs,
    // so this is the last step.
    return sql(QStringLiteral("CREATE ROLE ") + identifier(kPasswordGroup) +
               QStringLiteral(" NOLOGIN"));
}

// Picks the account and the folder. PostgreSQL refuses to run as root, so under root m_runAs names
// another user and runServerTool() switches to it; otherwise m_runAs stays empty and the tools run
// as the caller.
bool PgCluster::makeFolder() {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        const passwd* user = getpwnam("postgres");
        if (!user)
            user = getpwnam("nobody");
        if (!user) {
            m_error = QStringLiteral("running as root, but neither user postgres nor nobody "
                                     "exists to run the server as");
            return false;
        }
        m_runAs = QString::fromLocal8Bit(user->pw_name);
        uid = user->pw_uid;
        gid = user->pw_gid;
        if (findRunuser().isEmpty()) {
            m_error = QStringLiteral("running as root, but runuser is missing (util-linux)");
            return false;
        }
    }
    // The port is part of the socket's file name and so counts towards the path limit. With port
    // 15432 this adds 15 characters and the folder pattern 14, which leaves 78 bytes for the base;
    // under /tmp the whole path takes 33.
    const QString socketName = QStringLiteral("/.s.PGSQL.") + QString::number(m_port);
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        // Links are resolved because /proc shows resolved working folders and processesIn()
        // compares the paths byte for byte. The result is empty for a folder that does not exist.
        const QString canonical = QDir(base).canonicalPath();
        const QString pattern = canonical + QStringLiteral("/kx7-pg-XXXXXX");
        if (canonical.isEmpty() || !traversableBy(canonical, uid, gid) ||
            QFile::encodeName(pattern + socketName).size() > kSocketPathMax)
            continue;
        m_dir.emplace(pattern);
        // The base may be passable but not writable; then the next one is tried.
        if (!m_dir->isValid()) {
            m_dir.reset();
            continue;
        }
        m_root = QDir(m_dir->path()).canonicalPath();
        // QTemporaryDir makes the folder for its owner alone, so the server's user must own it to
        // create the data folder and the socket inside.
        if (!m_runAs.isEmpty() && ::chown(QFile::encodeName(m_root).constData(), uid, gid) != 0) {
            m_error = QStringLiteral("cannot give %1 to user %2").arg(m_root, m_runAs);
            return false;
        }
        return true;
    }
    m_error = QStringLiteral("no temporary folder (%1 or /tmp) that %2 can reach with a "
                             "socket path of at most %3 characters")
                  .arg(QDir::tempPath(),
                       m_runAs.isEmpty() ? QStringLiteral("this user")
                                         : QStringLiteral("user ") + m_runAs,
                       QString::number(kSocketPathMax));
    return false;
}

// Looks in fixed folders and not in PATH, which often lacks the sbin folders.
QString PgCluster::findRunuser() {
    return QStandardPaths::findExecutable(QStringLiteral("runuser"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Must run after initdb, which creates both files, and before the first start, because the port
// and the socket folder are read only when the server starts.
bool PgCluster::writeConfiguration() {
    QString socketDir = m_root;
    // Inside a quoted value of postgresql.conf a single quote is written twice.
    socketDir.replace(u'\'', QStringLiteral("''"));
    const QString settings = QStringLiteral(R"(
# The tests' throwaway cluster: a socket in its own folder, no TCP. Nothing is flushed to disk,
# which only a crash of the machine would show; a commit still hands its WAL to the kernel
# before it returns (synchronous_commit on), so a killed server keeps what it had committed.
listen_addresses = ''
unix_socket_directories = '%1'
port = %2
fsync = off
full_page_writes = off
synchronous_commit = on
lc_messages = '%3'
)")
                                 .arg(socketDir, QString::number(m_port), m_messages);
    // The first matching line of pg_hba.conf decides, so the password line has to stand above the
    // general trust line; the other way round, no password would ever be asked for.
    const QString access =
        QStringLiteral(R"(# Members of %1 give their password; every other role is trusted.
local all +%1 scram-sha-256
local all all trust
)")
            .arg(kPasswordGroup);
    // Written as the files' owner wrote them (root keeps their owner): appended and replaced.
    QFile configuration(dataDir() + QStringLiteral("/postgresql.conf"));
    // The two files are treated differently: in postgresql.conf the last entry for a setting wins,
    // so appending is enough, while the access lines from initdb would match first and have to go.
    QFile hba(dataDir() + QStringLiteral("/pg_hba.conf"));
    // write() may only fill a buffer, so both files are flushed to bring out a full disk here and
    // not as a puzzling failure of the server.
    const bool written = configuration.open(QIODevice::WriteOnly | QIODevice::Append) &&
                         configuration.write(settings.toUtf8()) == settings.toUtf8().size() &&
                         hba.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         hba.write(access.toUtf8()) == access.toUtf8().size() &&
                         configuration.flush() && hba.flush();
    if (!written)
        m_error = QStringLiteral("cannot write the configuration in ") + dataDir();
    return written;
}

void PgCluster::startWatchdog() {
    // This runs in the child between fork and exec, where only async-signal-safe calls such as
    // setsid() are allowed.
    m_watchdog.setChildProcessModifier([] { ::setsid(); });
    m_watchdog.setStandardOutputFile(QProcess::nullDevice());
    m_watchdog.setStandardErrorFile(QProcess::nullDevice());
    // After -c and the script, the shell takes the next argument as $0, so the data folder becomes
    // $1 and the root folder $2. The script ends with rm -rf on $2, so this order must match it.
    m_watchdog.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QString::fromLatin1(kWatchdogScript),
                      QStringLiteral("kx7-pg-watchdog"), dataDir(), m_root});
    // Only a warning: the cluster works without its watchdog, but then nothing cleans up after a
    // crash.
    if (!m_watchdog.waitForStarted(10000))
        qWarning("PgCluster: the watchdog did not start: %s", qPrintable(m_watchdog.errorString()));
}

// Runs one of the server's tools, under runuser when m_runAs is set, and waits at most
// `timeoutMs`. `output` may be null; otherwise it receives standard output and standard error
// together, filled on success and on failure.
bool PgCluster::runServerTool(const QString& name, const QStringList& arguments, int timeoutMs,
                              QString* output) const {
    QString programPath = m_bin + u'/' + name;
    QStringList allArguments = arguments;
    if (!m_runAs.isEmpty()) {
        // The "--" ends runuser's own options, so that those of the tool, such as -D, reach the
        // tool.
        allArguments =
            QStringList{QStringLiteral("-u"), m_runAs, QStringLiteral("--"), programPath} +
            arguments;
        programPath = findRunuser();
    }
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment());
    tool.setWorkingDirectory(m_root); // the server's user may not enter the caller's folder
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(programPath, allArguments);
    const bool ok = finish(tool, timeoutMs);
    if (output)
        *output = QString::fromLocal8Bit(tool.readAll()).trimmed() +
                  (tool.error() == QProcess::Timedout ? QStringLiteral(" (timed out)") : QString());
    return ok;
}

bool PgCluster::start() {
    if (isRunning())
        return true;
    // After a kill: backends that outlived their postmaster hold its shared memory, and the
    // killed postmaster's pid in the lock files (a zombie not yet reaped, or by now another
    // process) would make the new one refuse to start. It finds its stale segment by itself.
    if (!killAll(15000))
        return false;
    // Removed only after killAll() has found no process left. Without its lock file a live server
    // would not keep a second one off the same data.
    QFile::remove(dataDir() + QStringLiteral("/postmaster.pid"));
    QFile::remove(QStringLiteral("%1/.s.PGSQL.%2.lock").arg(m_root, QString::number(m_port)));
    QString output;
    // With -w pg_ctl returns once the server accepts connections or 60 s have passed; the process
    // itself is cut off after 90 s. The log named by -l is the file logTail() reads.
    if (!runServerTool(QStringLiteral("pg_ctl"),
                       {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                        m_root + QStringLiteral("/server.log"), QStringLiteral("-w"),
                        QStringLiteral("-t"), QString::number(kStartSeconds),
                        QStringLiteral("start")},
                       (kStartSeconds + 30) * 1000, &output) ||
        !isRunning()) {
        m_error =
            QStringLiteral("pg_ctl start failed: ") + output + QStringLiteral("\n") + logTail();
        return false;
    }
    // Drops the message of an earlier failure, so that m_error does not outlive a successful
    // start.
    m_error.clear();
    return true;
}

// Goes from gentle to hard: a fast shutdown, then an immediate one, then SIGKILL. A server that is
// not running counts as stopped.
bool PgCluster::stop() {
    if (serverProcesses().isEmpty())
        return true;
    const auto shutDown = [this](const QString& mode) {
        return runServerTool(QStringLiteral("pg_ctl"),
                             {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), mode,
                              QStringLiteral("-w"), QStringLiteral("-t"),
                              QString::number(kStopSeconds), QStringLiteral("stop")},
                             (kStopSeconds + 15) * 1000, nullptr);
    };
    // A fast shutdown rolls back open transactions and leaves clean files; after an immediate one
    // the next start has to replay the WAL.
    if (!shutDown(QStringLiteral("fast")))
        shutDown(QStringLiteral("immediate"));
    // The processes decide, not pg_ctl's result, so a shutdown that completes late still counts.
    if (waitGone(10000))
        return true;
    // This text stays in m_error even when killAll() succeeds and the method returns true.
    m_error = QStringLiteral("the server did not stop; killed");
    return killAll(15000);
}

bool PgCluster::kill() {
    // The postmaster first, so it forks no new backend while the rest are killed.
    if (const qint64 postmaster = postmasterPid())
        ::kill(static_cast<pid_t>(postmaster), SIGKILL);
    return killAll(30000);
}

// Scans again after each round of signals, so a process forked in between is caught by the next
// one. The scan comes before the deadline check, so processes that vanish at the last moment still
// mean success.
bool PgCluster::killAll(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<qint64> processes = serverProcesses();
        if (processes.isEmpty())
            return true;
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("server processes left after SIGKILL");
            return false;
        }
        for (const qint64 pid : processes)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QThread::msleep(20);
    }
}

// Like killAll(), but only watches and sends no signal.
bool PgCluster::waitGone(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (!serverProcesses().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Speaks of the postmaster only. Backends that outlived it leave this false, which is why start()
// still calls killAll() afterwards.
bool PgCluster::isRunning() const {
    return postmasterPid() != 0;
}

qint64 PgCluster::postmasterPid() const {
    if (m_root.isEmpty())
        return 0;
    QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    // The first line holds the pid. An empty or garbled line converts to 0, which the check below
    // turns into "not running".
    const qint64 pid = pidFile.readLine().trimmed().toLongLong();
    // A file left by a killed server may name a process that is gone or someone else's.
    return pid > 0 && serverProcesses().contains(pid) ? pid : 0;
}

QList<qint64> PgCluster::serverProcesses() const {
    return m_root.isEmpty() ? QList<qint64>() : processesIn(dataDir());
}

// PostgreSQL's processes work with the data folder as their current folder, so /proc/<pid>/cwd
// finds them all, even without a pid file or a living postmaster. `dataDir` must be a resolved
// path.
QList<qint64> PgCluster::processesIn(const QString& dataDir) {
    const QByteArray data = QFile::encodeName(dataDir);
    const QByteArray removed = data + " (deleted)"; // how the kernel shows a removed folder
    QList<qint64> processes;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Skips entries of /proc that are not processes, such as "sys".
        if (!isPid)
            continue;
        char target[PATH_MAX];
        const QByteArray link = "/proc/" + entry.toLatin1() + "/cwd";
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        // readlink() adds no terminating NUL, so the view takes its length from the result. A
        // failure, for a process that has ended or may not be inspected, gives -1; that becomes an
        // empty view, which matches neither path.
        const QByteArrayView cwd(target, std::max<ssize_t>(length, 0));
        if (cwd == data || cwd == removed)
            processes << pid;
    }
    return processes;
}

void PgCluster::removeStaleSegment() const {
    // A killed server leaves its small System V segment, named in postmaster.pid's seventh line
    // ("key id"); the next start would remove it, the end of the test does instead.
    if (m_root.isEmpty() || !serverProcesses().isEmpty())
        return;
    QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = pidFile.readAll().split('\n');
    // Index 6 is the seventh line. value() gives an empty array when the file is shorter, and the
    // size check then ends the method. simplified() folds the padding between the numbers, so the
    // split yields exactly two parts.
    const QList<QByteArray> segment = lines.value(6).simplified().split(' ');
    if (segment.size() != 2)
        return;
    const key_t key = static_cast<key_t>(segment[0].toLongLong());
    const int id = segment[1].toInt();
    shmid_ds info{};
    // Ids are reused, so the segment goes only if it still exists, carries the key from the file
    // and has no process attached.
    if (::shmctl(id, IPC_STAT, &info) == 0 && info.shm_perm.__key == key && info.shm_nattch == 0)
        ::shmctl(id, IPC_RMID, nullptr);
}

// The place between "@" and "/" stays empty because the host is a folder, given as a parameter.
// All values go into one arg() call: a user "a b" becomes "a%20b", and in a chain of calls that
// "%20" would be taken for a place marker.
QString PgCluster::url(const QString& user, const QString& database) const {
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(user)),
             QString::fromLatin1(QUrl::toPercentEncoding(database)),
             QString::fromLatin1(QUrl::toPercentEncoding(m_root, "/")), QString::number(m_port));
}

// Empty when the tool is missing or not executable, and also before m_bin is set.
QString PgCluster::program(const QString& name) const {
    const QString path = m_bin + u'/' + name;
    return !m_bin.isEmpty() && QFileInfo(path).isExecutable() ? path : QString();
}

bool PgCluster::sql(const QString& statement, QString* output) const {
    return sqlIn(QStringLiteral("postgres"), statement, output);
}

// Runs psql as the caller, without runuser: the trust line does not ask who the system user is,
// and root can enter the folder anyway. `output` gets the result on success and the error text on
// failure. m_error is set on failure but not cleared on success.
bool PgCluster::sqlIn(const QString& database, const QString& statement, QString* output) const {
    QProcessEnvironment environment = toolEnvironment();
    // Added after toolEnvironment() has dropped the PG* variables; set earlier, it would be
    // removed with them.
    environment.insert(QStringLiteral("PGOPTIONS"),
                       QStringLiteral("-c statement_timeout=") + kStatementTimeout);
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    QProcess psql;
    psql.setProcessEnvironment(environment);
    // -X skips the user's psqlrc, and -q, -A and -t leave bare values, so a query for one value
    // prints just that value, as grantReadOnly() needs. With -w psql fails instead of waiting at a
    // password prompt.
    psql.start(program(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                QStringLiteral("-t"), QStringLiteral("-w"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_root,
                QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), kSuperuser,
                QStringLiteral("-d"), database, QStringLiteral("-c"), statement});
    const bool ok = finish(psql, kPsqlMs);
    const QString printed =
        QString::fromLocal8Bit(ok ? psql.readAllStandardOutput() : psql.readAllStandardError())
            .trimmed();
    if (!ok)
        m_error = QStringLiteral("SQL failed: %1\n%2").arg(statement, printed);
    if (output)
        *output = printed;
    return ok;
}

// The statement is sent alone because CREATE DATABASE cannot run inside a transaction, and psql -c
// puts several statements into one.
bool PgCluster::createDatabase(const QString& name, const QString& owner) {
    return sql(QStringLiteral("CREATE DATABASE ") + identifier(name) +
               (owner.isEmpty() ? QString() : QStringLiteral(" OWNER ") + identifier(owner)));
}

bool PgCluster::createRole(const QString& name, const QString& password, bool canLogin) {
    QString statement = QStringLiteral("CREATE ROLE ") + identifier(name) +
                        (canLogin ? QStringLiteral(" LOGIN") : QStringLiteral(" NOLOGIN"));
    // Membership in the group is what makes pg_hba.conf ask for the password; without one the role
    // is trusted. Both statements go in one -c string and so in one transaction: if the GRANT
    // fails, the role is not created either.
    if (!password.isEmpty())
        statement += QStringLiteral(" PASSWORD ") + literal(password) + QStringLiteral("; GRANT ") +
                     identifier(kPasswordGroup) + QStringLiteral(" TO ") + identifier(name);
    return sql(statement);
}

// Looks up the owner from the default connection, since pg_database is shared by the whole
// cluster, but grants inside `database`, because schemas and default privileges belong to one
// database.
bool PgCluster::grantReadOnly(const QString& role, const QString& database) {
    QString owner;
    if (!sql(QStringLiteral("SELECT pg_catalog.pg_get_userbyid(datdba) FROM pg_catalog.pg_database "
                            "WHERE datname = ") +
                 literal(database),
             &owner) ||
        owner.isEmpty()) {
        m_error = QStringLiteral("no database ") + database;
        return false;
    }
    const QString reader = identifier(role);
    QString statement =
        QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2; GRANT USAGE ON SCHEMA public TO %2; "
                       "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %2; "
                       "GRANT SELECT ON ALL SEQUENCES IN SCHEMA public TO %2;")
            .arg(identifier(database), reader);
    // Tables made later get the grant too, whoever of the two makes them.
    QStringList creators{owner};
    // Default privileges apply only to what the named role creates, hence one pair of statements
    // per creator. A database owned by the superuser needs just one pair.
    if (owner != kSuperuser)
        creators << kSuperuser;
    for (const QString& creator : creators)
        statement += QStringLiteral(" ALTER DEFAULT PRIVILEGES FOR ROLE %1 IN SCHEMA public GRANT "
                                    "SELECT ON TABLES TO %2; ALTER DEFAULT PRIVILEGES FOR ROLE %1 "
                                    "IN SCHEMA public GRANT SELECT ON SEQUENCES TO %2;")
                         .arg(identifier(creator), reader);
    return sqlIn(database, statement);
}

// The newline at the end of the log counts as one more, empty line: for "a\nb\nc\n" and `lines` 3
// the result is b, c and an empty line. A shorter log is returned whole.
QString PgCluster::logTail(int lines) const {
    QFile log(m_root + QStringLiteral("/server.log"));
    if (m_root.isEmpty() || !log.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromLocal8Bit(log.readAll()).split(u'\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

// Doubles the quotes inside, so a"b becomes "a""b". Quoting also keeps upper case, which
// PostgreSQL would otherwise fold to lower.
QString PgCluster::identifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// it's becomes 'it''s'. Backslashes need no care, as they are plain characters under the server's
// default standard_conforming_strings.
QString PgCluster::literal(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

} // namespace kx7::test
