/*
 * Turns the library's values into the texts it stores and shows, and reads snapshot kinds back
 * from them. One table serves both directions of the kind names. An unnamed relay is described by
 * its connection text, or by the start of its uuid when it has no connection here. A record's
 * origin comes from the running process and its host.
 */
#include "librarystore.h"

#include "link/transferrecord.h"

#include <QDir>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace kx7::library {
namespace {

struct KindName {
    SnapshotKind kind;
    const char* name;
};
// Stored rows hold these names: after a rename, kindFromName gives nullopt for the old one.
constexpr KindName kKindNames[] = {
    {SnapshotKind::Read, "read"},
    {SnapshotKind::AsFound, "as-found"},
    {SnapshotKind::AsLeft, "as-left"},
    {SnapshotKind::File, "file"},
};

QString userName() {
    // The effective user counts, so a program run through sudo records root.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QString kindName(SnapshotKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return {};
}

std::optional<SnapshotKind> kindFromName(const QString& name) {
    for (const KindName& k : kKindNames)
        if (name == QLatin1String(k.name))
            return k.kind;
    return std::nullopt;
}

QString connectionText(int port, const QString& device) {
    if (device.startsWith(QStringLiteral("tcp://")))
        return device;
    // The port is filled in first, so a "%1" inside the device text stays as it is.
    return device.isEmpty() ? QStringLiteral("Comm %1").arg(port)
                            : QStringLiteral("Comm %1 (%2)").arg(port).arg(device);
}

QString unnamedRelayText(const QString& connection) {
    return QStringLiteral("unnamed relay on %1").arg(connection);
}

Origin localOrigin(const QString& program, const QString& programVersion) {
    return {userName(), QSysInfo::machineHostName(), program, programVersion};
}

QString RelayRow::displayName() const {
    if (!name.isEmpty())
        return name;
    // A relay another computer saw, unnamed: its connection there means nothing here.
    if (lastConnection.isEmpty() && !uuid.isEmpty())
        return QStringLiteral("unnamed relay %1").arg(uuid.left(8));
    return unnamedRelayText(lastConnection);
}

QString changeText(const ChangeRow& change) {
    // One arg() call fills all three places in a single pass, so a "%2" within a value is not
    // replaced.
    return QStringLiteral("%1 %2 \u2192 %3").arg(change.name, change.from, change.to);
}

QString changeSourceText(const ChangeRow& change) {
    // Outranks a transfer id when both are set.
    if (change.outsideTool)
        return QStringLiteral("changed outside this tool");
    if (!change.transferId.isEmpty())
        return QStringLiteral("transfer %1").arg(change.transferId);
    return {};
}

QString defaultLibraryPath() {
    return QDir(programDataFolder(QStringLiteral("kx7")))
        .filePath(QStringLiteral("library.sqlite"));
}

} // namespace kx7::library
