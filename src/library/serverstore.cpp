#include "serverstore.h"

#include "store/inistore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>

namespace kx7::library {
namespace {

const QString kDriver = QStringLiteral("QPSQL");

// The libpq settings an address may carry: where the server is and how TLS is checked. A
// password never; nothing that would run commands or change what the connection does.
const QStringList kAllowedSettings = {
    QStringLiteral("host"),
    QStringLiteral("hostaddr"),
    QStringLiteral("port"),
    QStringLiteral("dbname"),
    QStringLiteral("user"),
    QStringLiteral("service"),
    QStringLiteral("sslmode"),
    QStringLiteral("sslrootcert"),
    QStringLiteral("sslcert"),
    QStringLiteral("sslkey"),
    QStringLiteral("sslcrl"),
    QStringLiteral("target_session_attrs"),
    QStringLiteral("application_name"),
};

// The driver passes the settings on as one "key=value key=value" text, split at ";".
bool isPlainValue(const QString& value) {
    for (const QChar c : value)
        if (c.isSpace() || c == u'\'' || c == u'"' || c == u'\\' || c == u';' || c == u'=')
            return false;
    return true;
}

// What a failed statement's SQLSTATE says about the server; None when it says nothing of it
// (the statement's own fault).
ServerFault statementFault(const QString& code) {
    const auto is = [&code](const char* other) { return code == QLatin1String(other); };
    // Connection exceptions; the server shutting down, crashed, or not yet taking connections.
    if (code.startsWith(QLatin1String("08")) || is("57P01") || is("57P02") || is("57P03"))
        return ServerFault::Unreachable;
    // Out of resources or connections; serialization failure, deadlock, a lock or statement
    // time-out: the next sync may well go through.
    if (code.startsWith(QLatin1String("53")) || is("40001") || is("40P01") || is("55P03") ||
        is("57014"))
        return ServerFault::Busy;
    if (is("42501") || is("25006"))
        return ServerFault::ReadOnly; // insufficient privilege, read-only transaction
    return ServerFault::None;
}

// What the SQLSTATE of a refused connection means. Without one libpq failed on its own: no
// server answered, or the server wants a password that no password file holds.
ServerFault connectFault(const QString& code, bool passwordMissing) {
    if (code.isEmpty())
        return passwordMissing ? ServerFault::Login : ServerFault::Unreachable;
    if (code == QLatin1String("3D000"))
        return ServerFault::NoDatabase;
    // Unknown role or no pg_hba.conf line for it, a wrong password, no right to CONNECT.
    if (code.startsWith(QLatin1String("28")) || code == QLatin1String("42501"))
        return ServerFault::Login;
    const ServerFault fault = statementFault(code);
    return fault == ServerFault::None ? ServerFault::Failed : fault;
}

// The last SQLSTATE of a connection's error under PQERRORS_SQLSTATE, which ends each error of
// the server with its code in place of its words ("...: FATAL:  3D000"); empty when none.
QString lastSqlState(const char* message) {
    static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5})$"),
                                         QRegularExpression::MultilineOption);
    QString found;
    for (auto it = code.globalMatch(QString::fromLocal8Bit(message)); it.hasNext();)
        found = it.next().captured(1);
    return found;
}

using ConnectSettings = std::vector<std::pair<QByteArray, QByteArray>>;

// Why the server refuses a connection. The QPSQL driver keeps only the words of a failed
// connect (in the server's language, which may be any) and ends libpq's connection; so the
// connect is made once more through libpq itself, which is told to report the server's
// SQLSTATE in place of its words. Bounded by `ms`, as the driver's connect.
ServerFault refusalFault(const ConnectSettings& settings, int ms) {
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : settings) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!connection)
        return ServerFault::Unreachable;
    // The server's answer is read by PQconnectPoll below, after this.
    PQsetErrorVerbosity(connection, PQERRORS_SQLSTATE);
    const QDeadlineTimer deadline(ms);
    PostgresPollingStatusType state =
        PQstatus(connection) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state == PGRES_POLLING_READING || state == PGRES_POLLING_WRITING) {
        pollfd wait{PQsocket(connection), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                    0};
        const int ready = ::poll(&wait, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // no answer in time
        state = PQconnectPoll(connection);
    }
    // A connect that now works failed a moment ago: the server is coming and going.
    ServerFault fault = ServerFault::Unreachable;
    if (state == PGRES_POLLING_FAILED)
        fault = connectFault(lastSqlState(PQerrorMessage(connection)),
                             PQconnectionNeedsPassword(connection) == 1);
    PQfinish(connection);
    return fault;
}

} // namespace

QString addressWithoutPassword(const QString& url) {
    QString text = url.trimmed();
    // The user's part ends at the last "@": a password holding "/", "?" or "#" unencoded is
    // still taken out whole (an "@" further on costs some of the address, never a secret).
    if (const qsizetype scheme = text.indexOf(QLatin1String("://")); scheme >= 0) {
        const qsizetype start = scheme + 3;
        const qsizetype at = text.lastIndexOf(u'@');
        const qsizetype colon = text.indexOf(u':', start);
        if (at > start && colon >= 0 && colon < at)
            text.remove(colon, at - colon);
    }
    static const QRegularExpression setting(QStringLiteral("([?&])password=[^&#]*&?"),
                                            QRegularExpression::CaseInsensitiveOption);
    text.replace(setting, QStringLiteral("\\1"));
    while (text.endsWith(u'?') || text.endsWith(u'&'))
        text.chop(1);
    return text;
}

QString ServerAddress::key() const {
    return QStringLiteral("%1@%2:%3/%4%5")
        .arg(user, host, port > 0 ? QString::number(port) : QString(), database,
             options.isEmpty() ? QString() : u'?' + options.join(u'&'));
}

std::optional<ServerAddress> parseServerAddress(const QString& url, QString* error) {
    const auto refuse = [&](const QString& why) {
        *error = why;
        return std::nullopt;
    };
    const QString text = url.trimmed();
    if (addressWithoutPassword(text) != text)
        return refuse(QStringLiteral("it holds a password. Keep the password in ~/.pgpass (or the "
                                     "file PGPASSFILE names), never in the address."));
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://")))
        return refuse(QStringLiteral("it does not start with postgresql://."));
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return refuse(QStringLiteral("it is not a valid address."));
    if (!parsed.password().isEmpty())
        return refuse(QStringLiteral("it holds a password. Keep the password in ~/.pgpass (or the "
                                     "file PGPASSFILE names), never in the address."));
    ServerAddress address;
    address.url = parsed.toString(QUrl::RemovePassword);
    address.user = parsed.userName(QUrl::FullyDecoded);
    address.host = parsed.host(QUrl::FullyDecoded);
    address.port = parsed.port(-1);
    address.database = parsed.path(QUrl::FullyDecoded).mid(1);
    if (address.database.contains(u'/'))
        return refuse(QStringLiteral("its database name holds a \"/\"."));
    const QUrlQuery query(parsed);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("password"))
            return refuse(QStringLiteral("it holds a password. Keep the password in ~/.pgpass "
                                         "(or the file PGPASSFILE names), never in the address."));
        if (!kAllowedSettings.contains(key))
            return refuse(QStringLiteral("the setting \"%1\" is not one this program passes to "
                                         "the server.")
                              .arg(key));
        if (value.isEmpty() || !isPlainValue(value))
            return refuse(QStringLiteral("the setting \"%1\" has a value this program does not "
                                         "pass on (empty, or with blanks, quotes, \";\" or "
                                         "\"=\").")
                              .arg(key));
        if (key == QLatin1String("host"))
            address.host = value;
        else if (key == QLatin1String("port"))
            address.port = value.toInt();
        else if (key == QLatin1String("dbname"))
            address.database = value;
        else if (key == QLatin1String("user"))
            address.user = value;
        else
            address.options << key + u'=' + value;
    }
    for (const QString& part : {address.user, address.host, address.database})
        if (!isPlainValue(part) && !part.contains(u'/'))
            return refuse(QStringLiteral("its user, host or database holds blanks or quotes."));
    if (address.host.contains(u' ') || address.host.contains(u'\''))
        return refuse(QStringLiteral("its host holds blanks or quotes."));
    return address;
}

QString configuredServer() {
    if (qEnvironmentVariableIsSet("KX7_LIBRARY_SERVER"))
        return qEnvironmentVariable("KX7_LIBRARY_SERVER").trimmed();
    return ReadIniValue(QStringLiteral("Library"), QStringLiteral("Server")).trimmed();
}

QString serverFaultText(ServerFault fault, const QString& url, const QString& detail) {
    const QString kept = QStringLiteral("Snapshots are kept in this computer's library");
    // libpq breaks its words over lines with tabs; a box and a log line want them on one.
    const QString said = detail.simplified();
    const QString why = said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said);
    switch (fault) {
    case ServerFault::None:
        return {};
    case ServerFault::NoDriver:
        return QStringLiteral("The team library %1 cannot be used: the PostgreSQL driver of Qt "
                              "(package libqt6sql6-psql) is not installed. %2.")
            .arg(url, kept);
    case ServerFault::BadAddress:
        return QStringLiteral("The team library address %1 cannot be used: %2 %3.")
            .arg(url, detail, kept);
    case ServerFault::Unreachable:
        return QStringLiteral("The team library %1 cannot be reached%2. %3 and shared when it "
                              "can be reached.")
            .arg(url, why, kept);
    case ServerFault::Busy:
        return QStringLiteral("The team library %1 is too busy to take the sync now%2. %3 and "
                              "shared at the next sync.")
            .arg(url, why, kept);
    case ServerFault::Login:
        return QStringLiteral("The team library %1 refused the login%2. Check the user in the "
                              "address and the password in ~/.pgpass. %3 and shared once the "
                              "login works.")
            .arg(url, why, kept);
    case ServerFault::NoDatabase:
        return QStringLiteral("The team library %1 names a database the server does not have%2. "
                              "%3 and shared once it exists.")
            .arg(url, why, kept);
    case ServerFault::NotALibrary:
        return QStringLiteral("The team library %1 holds no settings library and cannot be given "
                              "one%2. %3.")
            .arg(url, why, kept);
    case ServerFault::NewerSchema:
        return QStringLiteral("The team library %1 was made by a newer version of this "
                              "program%2: nothing is written to it. %3.")
            .arg(url, why, kept);
    case ServerFault::ReadOnly:
        return QStringLiteral("The team library %1 may be read but not written by this user%2. "
                              "%3 and not shared.")
            .arg(url, why, kept);
    case ServerFault::Failed:
        break;
    }
    return QStringLiteral("The team library %1 failed%2. %3 and shared at the next sync.")
        .arg(url, why, kept);
}

ServerStore::ServerStore() : SqlStore(postgresDialect()) {}

ServerOpenResult ServerStore::open(const ServerAddress& address, bool readOnly) {
    close();
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return {false, ServerFault::NoDriver, {}};
    QSqlDatabase& db = addConnection(kDriver);
    if (!address.host.isEmpty())
        db.setHostName(address.host);
    if (address.port > 0)
        db.setPort(address.port);
    if (!address.database.isEmpty())
        db.setDatabaseName(address.database);
    if (!address.user.isEmpty())
        db.setUserName(address.user);
    // The connect is bounded; a server that stops answering over TCP is given up within
    // seconds instead of the system's minutes.
    QStringList settings = address.options;
    settings << QStringLiteral("connect_timeout=%1").arg(kConnectSeconds)
             << QStringLiteral("keepalives_idle=10") << QStringLiteral("keepalives_interval=5")
             << QStringLiteral("keepalives_count=3") << QStringLiteral("tcp_user_timeout=30000");
    if (!address.options.join(u' ').contains(QLatin1String("application_name=")))
        settings << QStringLiteral("application_name=kx7");
    db.setConnectOptions(settings.join(u';'));
    QElapsedTimer connecting;
    connecting.start();
    if (!db.open()) {
        const QString detail = db.lastError().databaseText().isEmpty()
                                   ? db.lastError().text()
                                   : db.lastError().databaseText();
        close();
        // A connect that ran into its bound heard nothing from the server; any other was
        // answered, and is asked again for the server's code.
        ServerFault fault = ServerFault::Unreachable;
        if (connecting.elapsed() < kConnectSeconds * 1000) {
            ConnectSettings asked;
            const auto add = [&asked](const QString& key, const QString& value) {
                if (!value.isEmpty())
                    asked.emplace_back(key.toUtf8(), value.toUtf8());
            };
            add(QStringLiteral("host"), address.host);
            add(QStringLiteral("port"),
                address.port > 0 ? QString::number(address.port) : QString());
            add(QStringLiteral("dbname"), address.database);
            add(QStringLiteral("user"), address.user);
            for (const QString& setting : std::as_const(settings))
                add(setting.section(u'=', 0, 0), setting.section(u'=', 1));
            fault = refusalFault(asked, kConnectSeconds * 1000);
        }
        return {false, fault, detail.trimmed()};
    }
    if (const OpenResult setUp = setUpConnection(); !setUp.ok) {
        close();
        return {false, ServerFault::Unreachable, setUp.reason};
    }
    const OpenResult ready = bringUpToDate(readOnly);
    if (ready.ok)
        return {true, ServerFault::None, {}};
    ServerOpenResult failed{false, ServerFault::NotALibrary, ready.reason};
    if (newerSchema() > 0) {
        failed.fault = ServerFault::NewerSchema;
        failed.detail = QStringLiteral("schema %1; this one knows up to %2")
                            .arg(newerSchema())
                            .arg(kSchemaVersion);
    } else if (const ServerFault f = failureFault();
               f == ServerFault::Unreachable || f == ServerFault::ReadOnly) {
        failed.fault = f;
    }
    close();
    return failed;
}

ServerFault ServerStore::failureFault() {
    if (lastError().isEmpty())
        return ServerFault::None;
    if (const ServerFault fault = statementFault(lastErrorCode()); fault != ServerFault::None)
        return fault;
    // A connection lost mid-statement has no code; whether the server still answers tells.
    if (!isOpen() || countOf(QStringLiteral("SELECT 1")) != 1)
        return ServerFault::Unreachable;
    return ServerFault::Failed;
}

} // namespace kx7::library
