#include "serverstore.h"

#include "store/inistore.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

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

// libpq's words for why a connection failed (the server's error codes are not passed on by
// the driver for a failed connect).
ServerFault connectFault(const QString& text) {
    const QString t = text.toLower();
    if (t.contains(QLatin1String("passw")) || t.contains(QLatin1String("authentic")) ||
        (t.contains(QLatin1String("role \"")) && t.contains(QLatin1String("does not exist"))))
        return ServerFault::Login;
    if (t.contains(QLatin1String("database \"")) && t.contains(QLatin1String("does not exist")))
        return ServerFault::NoDatabase;
    return ServerFault::Unreachable;
}

// A failed statement's code: the connection lost, the server shutting down, or writing
// refused. None: only a look at the connection tells.
ServerFault statementFault(const QString& code) {
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
        code == QLatin1String("57P02") || code == QLatin1String("57P03"))
        return ServerFault::Unreachable;
    if (code == QLatin1String("42501") || code == QLatin1String("25006"))
        return ServerFault::ReadOnly; // insufficient privilege, read-only transaction
    return ServerFault::None;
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
    if (!db.open()) {
        const QString detail = db.lastError().databaseText().isEmpty()
                                   ? db.lastError().text()
                                   : db.lastError().databaseText();
        const ServerOpenResult failed{false, connectFault(db.lastError().text()), detail.trimmed()};
        close();
        return failed;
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
    // A connection lost mid-statement is told by libpq in the user's language and without a
    // code; whether the server still answers says it in any language.
    if (!isOpen() || countOf(QStringLiteral("SELECT 1")) != 1)
        return ServerFault::Unreachable;
    return ServerFault::Failed;
}

} // namespace kx7::library
