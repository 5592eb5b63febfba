/*
 * Finds the team library's address in the environment or the builds' settings stores, runs the
 * sync with the driver's warnings muted, and turns its outcome into text, JSON and an exit code.
 * Store lookups go through one current store that useStoreOf selects, so their order matters.
 * Addresses put into refusals and conflict messages first pass through addressWithoutPassword.
 */
#include "teamlibrary.h"

#include "commands.h"
#include "store/inistore.h"
#include "variants/variant.h"

#include <QFileInfo>

namespace kx7::cli {

using namespace kx7::library;

QString addressRefusal(const QString& url, const QString& reason) {
    return serverFaultText(ServerFault::BadAddress, addressWithoutPassword(url), reason)
        .simplified();
}

namespace {

// One slot only, so QuietDriver objects must not nest: the inner one would save dropWarnings here,
// and a critical message would then call itself without end.
QtMessageHandler g_previous = nullptr;

// The handler is process-wide: while installed it drops debug, info and warning messages from any
// code, and passes on critical and fatal ones.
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
    SyncOptions options;
    options.direction = direction;
    // Needs a name to live until syncLibrary returns; a temporary would restore the old handler at
    // once.
    const QuietDriver quiet;
    return syncLibrary(local, url, options);
}

int serverFaultExitCode(ServerFault fault) {
    switch (fault) {
    case ServerFault::None:
        return kSuccess;
    case ServerFault::Unreachable:
    case ServerFault::Busy: // passes: worth trying again, as for a server out of reach
        return kLinkFailure;
    // BadAddress ends here, as does any fault not listed above.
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
    // A variable that is set but empty counts too: the stores are then not searched.
    if (qEnvironmentVariableIsSet("KX7_LIBRARY_SERVER"))
        return {configuredServer(), {}};
    QString url;
    QString from;
    for (const Variant* variant : allVariants()) {
        // An empty build visits both kinds; "toc" keeps the TOC variants, and a word that is
        // neither name keeps none, giving an empty url.
        if (!build.isEmpty() &&
            build.compare(variant->isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF"),
                          Qt::CaseInsensitive) != 0)
            continue;
        // Must precede configuredServer() and IniFilePath(), which take no build and answer for
        // the selected store.
        useStoreOf(variant->programName);
        const QString here = configuredServer();
        if (here.isEmpty())
            continue;
        const QString store = QFileInfo(IniFilePath()).fileName();
        // Compared as text: equal addresses in both stores are no conflict, but two spellings of
        // one server are.
        if (!url.isEmpty() && here != url)
            return {
                {},
                QStringLiteral("%1 and %2 name different team libraries (%3, %4); choose "
                               "one with --build TOC or --build NGF")
                    .arg(from, store, addressWithoutPassword(url), addressWithoutPassword(here))};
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
