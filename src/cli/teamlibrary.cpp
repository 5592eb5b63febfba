#include "teamlibrary.h"

#include "commands.h"
#include "store/inistore.h"
#include "variants/variant.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kx7::cli {

using namespace kx7::library;

QString withoutPassword(const QString& url) {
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

QString addressRefusal(const QString& url, const QString& reason) {
    const QString shown = withoutPassword(url);
    const QString why =
        shown == url.trimmed()
            ? reason
            : QStringLiteral("it holds a password. Keep the password in ~/.pgpass (or the file "
                             "PGPASSFILE names), never in the address.");
    return serverFaultText(ServerFault::BadAddress, shown, why).simplified();
}

namespace {

QtMessageHandler g_previous = nullptr;

void dropWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        if (g_previous)
            g_previous(type, context, text);
}

} // namespace

QuietDriver::QuietDriver() {
    g_previous = qInstallMessageHandler(dropWarnings);
}

QuietDriver::~QuietDriver() {
    qInstallMessageHandler(g_previous);
}

SyncResult syncWithTeam(SqlStore& local, const QString& url, SyncDirection direction) {
    if (url.trimmed().isEmpty())
        return {};
    QString error;
    if (!parseServerAddress(url, &error)) {
        SyncResult refused;
        refused.server = withoutPassword(url);
        refused.fault = ServerFault::BadAddress;
        refused.message = addressRefusal(url, error);
        refused.unshared = local.unsharedCount();
        return refused;
    }
    SyncOptions options;
    options.direction = direction;
    const QuietDriver quiet;
    return syncLibrary(local, url, options);
}

int serverFaultExitCode(ServerFault fault) {
    switch (fault) {
    case ServerFault::None:
        return kSuccess;
    case ServerFault::Unreachable:
        return kLinkFailure;
    default:
        return kUsage;
    }
}

namespace {

QString counted(qint64 count, const char* thing) {
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(thing),
                                                    count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString syncText(const SyncResult& result) {
    return QStringLiteral("pushed %1, pulled %2 and %3 from %4; %5 not yet shared")
        .arg(counted(result.pushed, "snapshot"), counted(result.pulled, "snapshot"),
             counted(result.relaysPulled, "relay"), result.server)
        .arg(result.unshared);
}

QJsonObject syncJson(const SyncResult& result) {
    return {{QStringLiteral("server"), result.server},
            {QStringLiteral("reached"), result.reached},
            {QStringLiteral("ok"), result.ok()},
            {QStringLiteral("pushed"), result.pushed},
            {QStringLiteral("pulled"), result.pulled},
            {QStringLiteral("relaysPulled"), result.relaysPulled},
            {QStringLiteral("unshared"), result.unshared},
            {QStringLiteral("error"), result.message}};
}

ChosenServer libraryCommandServer(const QString& build) {
    if (qEnvironmentVariableIsSet("KX7_LIBRARY_SERVER"))
        return {configuredServer(), {}};
    QString url;
    QString from;
    for (const Variant* variant : allVariants()) {
        if (!build.isEmpty() &&
            build.compare(variant->isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF"),
                          Qt::CaseInsensitive) != 0)
            continue;
        useStoreOf(variant->programName);
        const QString here = configuredServer();
        if (here.isEmpty())
            continue;
        const QString store = QFileInfo(IniFilePath()).fileName();
        if (!url.isEmpty() && here != url)
            return {{},
                    QStringLiteral("%1 and %2 name different team libraries (%3, %4); choose "
                                   "one with --build TOC or --build NGF")
                        .arg(from, store, withoutPassword(url), withoutPassword(here))};
        url = here;
        from = store;
    }
    return {url, {}};
}

QString noServerText() {
    QStringList stores;
    for (const Variant* variant : allVariants()) {
        useStoreOf(variant->programName);
        stores << IniFilePath();
    }
    return QStringLiteral("no team library is configured: set KX7_LIBRARY_SERVER, or "
                          "[Library] Server=postgresql://USER@HOST:PORT/DATABASE in %1 (the "
                          "password goes in ~/.pgpass, never in the address)")
        .arg(stores.join(QStringLiteral(" or ")));
}

} // namespace kx7::cli
