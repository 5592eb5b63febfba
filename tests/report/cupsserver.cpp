/*
 * Runs a private CUPS scheduler in a temporary folder, so that printing can be tested without the
 * system's own queues. The constructor writes the configuration, starts cupsd, points this
 * process's libcups at its socket and then adds a raw default queue; that order matters, as
 * lpadmin needs a listening server. If the scheduler cannot be brought up, m_notStarted holds the
 * reason. Printed documents are read back from the spool folder, and the destructor restores
 * CUPS_SERVER before it stops the scheduler.
 */
#include "cupsserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include <cups/cups.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kx7::test {
namespace {

// The CUPS programs live in sbin, which is not on every user's PATH.
QString findTool(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // Gives an empty string when the tool is nowhere; start() turns that into its "not installed"
    // reasons.
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
}

bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// libcups reads CUPS_SERVER once per thread and keeps it; this makes it read it again.
void pointCupsAt(const QByteArray* server) {
    // A null pointer removes the variable, while a pointer to an empty array sets it to empty
    // text.
    if (server)
        qputenv("CUPS_SERVER", *server);
    else
        qunsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

} // namespace

CupsServer::CupsServer() {
    if (!m_dir.isValid()) {
        m_notStarted = QStringLiteral("no temporary folder");
        return;
    }
    if (!writeConfiguration()) {
        m_notStarted = QStringLiteral("cannot write the configuration in ") + m_dir.path();
        return;
    }
    if (!start())
        return;
    // Taken before pointCupsAt() overwrites it. The flag is needed because qgetenv() gives an
    // empty array both for an unset and for an empty variable.
    m_hadPreviousServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_previousServer = qgetenv("CUPS_SERVER");
    const QByteArray socket = QFile::encodeName(path(QStringLiteral("cups.sock")));
    pointCupsAt(&socket);
    m_pointedHere = true;
    // A raw queue takes Qt's PDF as it is; /dev/null is the one file device CUPS always allows.
    m_queueReady =
        run({QStringLiteral("lpadmin"), QStringLiteral("-p"), kQueue, QStringLiteral("-E"),
             QStringLiteral("-v"), QStringLiteral("file:///dev/null"), QStringLiteral("-m"),
             QStringLiteral("raw")}) &&
        run({QStringLiteral("lpadmin"), QStringLiteral("-d"), kQueue});
}

CupsServer::~CupsServer() {
    if (m_pointedHere)
        pointCupsAt(m_hadPreviousServer ? &m_previousServer : nullptr);
    if (m_cupsd.state() == QProcess::NotRunning)
        return;
    // SIGTERM lets cupsd shut down in order; it is killed if 15 s are not enough. m_dir is
    // destroyed only after this body, so the wait keeps the folder in place while cupsd finishes.
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(15000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
    }
}

bool CupsServer::writeConfiguration() {
    for (const char* dir : {"spool/tmp", "cache", "state", "log"})
        if (!QDir(m_dir.path()).mkpath(QString::fromLatin1(dir)))
            return false;
    // PreserveJobFiles keeps documents in the spool after printing, which jobDocuments() relies
    // on. With no authentication asked for, lpadmin can add the queue without a password.
    const QString configuration = QStringLiteral(R"(Listen %1
LogLevel debug
WebInterface No
Browsing Off
DefaultAuthType None
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)")
                                      .arg(path(QStringLiteral("cups.sock")));
    QString files = QStringLiteral(R"(ServerRoot %1
RequestRoot %1/spool
TempDir %1/spool/tmp
CacheDir %1/cache
StateDir %1/state
AccessLog %1/log/access_log
ErrorLog %1/log/error_log
PageLog %1/log/page_log
)")
                        .arg(m_dir.path());
    if (getuid() != 0) { // cupsd runs its helpers as this user, not as lp
        const passwd* user = getpwuid(getuid());
        const group* userGroup = getgrgid(getgid());
        // A user or group id without a database entry gives null, and then both lines are left
        // out.
        if (user && userGroup)
            files += QStringLiteral("User %1\nGroup %2\n")
                         .arg(QString::fromLocal8Bit(user->pw_name),
                              QString::fromLocal8Bit(userGroup->gr_name));
    }
    return writeFile(path(QStringLiteral("cupsd.conf")), configuration) &&
           writeFile(path(QStringLiteral("cups-files.conf")), files);
}

bool CupsServer::start() {
    const QString cupsd = findTool(QStringLiteral("cupsd"));
    if (cupsd.isEmpty()) {
        m_notStarted = QStringLiteral("cupsd is not installed (Debian package cups-daemon)");
        return false;
    }
    if (findTool(QStringLiteral("lpadmin")).isEmpty()) {
        m_notStarted = QStringLiteral("lpadmin is not installed (Debian package cups-client)");
        return false;
    }
    m_cupsd.setWorkingDirectory(m_dir.path());
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground as a direct child; if it went to the background, state()
    // and terminate() would no longer follow it.
    m_cupsd.start(cupsd,
                  {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")),
                   QStringLiteral("-s"), path(QStringLiteral("cups-files.conf"))});
    if (!m_cupsd.waitForStarted(10000)) {
        m_notStarted = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }
    // Listening once the socket is there; generous for a loaded machine.
    const QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(path(QStringLiteral("cups.sock")))) {
        if (m_cupsd.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
            m_notStarted = QStringLiteral("cupsd did not come up: ") +
                           QString::fromLocal8Bit(m_cupsd.readAll()) + logTail();
            return false;
        }
        m_cupsd.waitForFinished(50); // a bounded pause that notices an early exit
    }
    return true;
}

// Sets CUPS_SERVER for the tool itself, so it reaches this server whatever the process's own
// variable says. A tool that is not found, runs past 30 s, crashes or exits non-zero gives false;
// output is filled in those cases too, so it can hold the error text.
bool CupsServer::run(const QStringList& command, QString* output) const {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), path(QStringLiteral("cups.sock")));
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(findTool(command.value(0)), command.mid(1));
    const bool ran = tool.waitForFinished(30000);
    if (!ran)
        tool.kill();
    const bool ok = ran && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(tool.readAll());
    return ok;
}

QStringList CupsServer::jobDocuments() const {
    const QDir spool(path(QStringLiteral("spool")));
    QStringList documents;
    // Document files are named like d00001-001, control files start with c and are passed over.
    // The zero-padded numbers make name order job order.
    for (const QString& name : spool.entryList({QStringLiteral("d*-*")}, QDir::Files, QDir::Name))
        documents << spool.filePath(name);
    return documents;
}

QString CupsServer::logTail() const {
    QFile log(path(QStringLiteral("log/error_log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromLocal8Bit(log.readAll()).split(u'\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - 30)).join(u'\n');
}

} // namespace kx7::test
