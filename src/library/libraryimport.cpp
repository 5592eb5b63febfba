#include "libraryimport.h"

#include "journal.h"
#include "link/linkdefaults.h"
#include "link/transferrecord.h"
#include "settings/settingsfile.h"
#include "settings/textutil.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace kx7::library {
namespace {

// A settings file is twelve short lines; anything far larger is not one.
constexpr qint64 kLargestSettingsFile = 64 * 1024;

const QString kFieldSeparator = QStringLiteral(" | ");

// The text after `prefix`, or nullopt when the field does not start with it.
std::optional<QString> after(const QString& field, const QString& prefix) {
    if (!field.startsWith(prefix))
        return std::nullopt;
    return field.mid(prefix.size());
}

const Variant* variantOfExtension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    for (const Variant* variant : allVariants())
        if (suffix.compare(variant->filePattern.mid(2), Qt::CaseInsensitive) == 0)
            return variant;
    return nullptr;
}

// Why the settings file cannot be taken as a file of `variant`; empty when it can.
QString settingsFileProblem(const QByteArray& bytes, const Variant& variant) {
    QByteArray copy = bytes;
    SettingsText scratch(variant);
    QStringList lines;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    if (readSettingsFrom(buffer, scratch, &lines) != FileRead::Read)
        return QStringLiteral("not a settings file (File Input Error)");
    for (const Variant* other : allVariants()) {
        if (other == &variant)
            continue;
        for (const QString& line : lines)
            if (trimBlanks(NthField(line, u'=', 0)) == other->element5Keyword)
                return QStringLiteral("its %1 line is of the %2 build, not of the %3 build")
                    .arg(other->element5Keyword, other->programName, variant.programName);
    }
    const auto& entries = scratch.SettingsLines;
    if (std::all_of(entries.begin(), entries.begin() + kSettableElements,
                    [](const QString& line) { return line.isEmpty(); }))
        return QStringLiteral("it holds no settings line");
    return {};
}

// The port and device of a connection text ("Comm 1 (/dev/ttyUSB0)", "Comm 2",
// "tcp://HOST:PORT"); a connection to a device server has no port number of its own.
struct Connection {
    int port = 0;
    QString device;
};
Connection connectionParts(const QString& connection) {
    if (connection.startsWith(QStringLiteral("tcp://")))
        return {0, connection};
    static const QRegularExpression comm(QStringLiteral("^Comm (\\d+)(?: \\((.*)\\))?$"));
    const auto match = comm.match(connection);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toInt(), match.captured(2)};
}

// Whether a copy named after `name` was written on the relay's last connection: both reduce to
// the same name part.
bool copyMadeOn(const AsFoundName& name, const QString& connection) {
    const Connection parts = connectionParts(connection);
    const int port = parts.port ? parts.port : name.port;
    return asFoundStem({}, port, parts.device) == asFoundStem({}, name.port, name.devicePart);
}

// The connection a copy's name stands for when no relay seen there is known: the device part
// back as a path or address as far as it can be told.
QString connectionOfCopy(const AsFoundName& name) {
    static const QRegularExpression tcp(QStringLiteral("^tcp-(.+)-(\\d+)$"));
    if (const auto match = tcp.match(name.devicePart); match.hasMatch())
        return QStringLiteral("tcp://%1:%2").arg(match.captured(1), match.captured(2));
    return connectionText(name.port, name.devicePart.isEmpty()
                                         ? QString()
                                         : QStringLiteral("/dev/") + name.devicePart);
}

// The relay seen last on the connection the copy names, if any.
std::optional<RelayRow> relayOfCopy(LibraryStore& store, const AsFoundName& name) {
    std::optional<RelayRow> found;
    for (RelayRow& relay : store.relays())
        if (copyMadeOn(name, relay.lastConnection) && (!found || relay.lastSeen > found->lastSeen))
            found = std::move(relay);
    return found;
}

class Importer {
public:
    Importer(LibraryStore& store, const Origin& origin) : m_store(store), m_origin(origin) {}

    void settingsFile(const QString& path) {
        const Variant* variant = variantOfExtension(path);
        QByteArray bytes;
        if (!variant || !readSmall(path, bytes))
            return;
        if (const QString problem = settingsFileProblem(bytes, *variant); !problem.isEmpty())
            return unreadable(path, problem);
        SnapshotRecord record;
        record.kind = SnapshotKind::File;
        record.when = QFileInfo(path).lastModified().toUTC();
        record.identity.build = variant->element5Keyword;
        record.lines = bytes;
        record.path = path;
        record.origin = m_origin;
        const auto name = parseAsFoundName(QFileInfo(path).fileName());
        if (name)
            asFoundCopy(record, *name);
        keep(record, name ? report.asFound : report.files);
    }

    void transferLog(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return unreadable(path, file.errorString());
        int number = 0;
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            ++number;
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            const auto parsed = parseTransferLine(line);
            if (!parsed) {
                unreadable(QStringLiteral("%1 line %2").arg(path).arg(number),
                           QStringLiteral("not a transfer record line"));
                continue;
            }
            QString error;
            const Imported imported = m_store.importTransfer(*parsed, &error);
            count(imported, report.transfers, path, error);
        }
    }

    ImportReport report;

private:
    bool readSmall(const QString& path, QByteArray& bytes) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable(path, file.errorString());
            return false;
        }
        bytes = file.read(kLargestSettingsFile + 1);
        if (bytes.size() > kLargestSettingsFile) {
            unreadable(path, QStringLiteral("too large for a settings file"));
            return false;
        }
        return true;
    }

    // An as-found copy belongs to the relay last seen on its connection, when one was, else to
    // an unnamed relay there. The relay's identity is taken over only when its build matches:
    // a copy of another build is a different relay.
    void asFoundCopy(SnapshotRecord& record, const AsFoundName& name) {
        record.kind = SnapshotKind::AsFound;
        record.when = name.when;
        record.origin.program = variantOfExtension(record.path)->programName;
        record.origin.programVersion.clear();
        if (const QString owner = QFileInfo(record.path).owner(); !owner.isEmpty())
            record.origin.user = owner;
        const auto relay = relayOfCopy(m_store, name);
        record.connection = relay ? relay->lastConnection : connectionOfCopy(name);
        if (relay && relay->identity.build == record.identity.build)
            record.identity = relay->identity;
    }

    void keep(const SnapshotRecord& record, ImportCounts& counts) {
        const QByteArray kept = withoutSecrets(record.lines, {QByteArray(kDefaultProgrammingCode)});
        if (m_store.snapshotWithPath(record.path, sha256Hex(kept)) > 0) {
            ++counts.alreadyThere;
            return;
        }
        const RecordResult result = m_store.record(record);
        count(result.ok ? Imported::New : Imported::Failed, counts, record.path, result.error);
    }

    void count(Imported imported, ImportCounts& counts, const QString& path, const QString& error) {
        if (imported == Imported::New)
            ++counts.imported;
        else if (imported == Imported::AlreadyThere)
            ++counts.alreadyThere;
        else
            report.failed.push_back({path, error});
    }

    void unreadable(const QString& path, const QString& reason) {
        report.unreadable.push_back({path, reason});
    }

    LibraryStore& m_store;
    Origin m_origin;
};

} // namespace

std::optional<TransferLine> parseTransferLine(const QByteArray& line) {
    const QStringList fields = QString::fromUtf8(line).split(kFieldSeparator);
    if (fields.size() < 8)
        return std::nullopt;
    static const QRegularExpression port(QStringLiteral("^port (\\d+) \\((.*)\\)$"));
    const auto portMatch = port.match(fields[2]);
    const auto sent = after(fields[4], QStringLiteral("sent "));
    const auto confirmed = after(fields[5], QStringLiteral("confirmed "));
    // The verify text may itself hold the separator; the checksum is always last.
    const auto verify =
        after(fields.mid(6, fields.size() - 7).join(kFieldSeparator), QStringLiteral("verify: "));
    const auto sha = after(fields.last(), QStringLiteral("sha256 "));
    const QDateTime when = QDateTime::fromString(fields[0], Qt::ISODate);
    if (!when.isValid() || !portMatch.hasMatch() || !sent || !confirmed || !verify || !sha)
        return std::nullopt;
    return TransferLine{line,
                        when.toUTC(),
                        fields[1],
                        portMatch.captured(1).toInt(),
                        portMatch.captured(2),
                        fields[3],
                        *sent,
                        *confirmed,
                        *verify,
                        *sha};
}

std::optional<AsFoundName> parseAsFoundName(const QString& fileName) {
    // A second copy of the same second gets "-2" and so on, after the device part.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})_port(\\d+)"
                       "(?:_([A-Za-z0-9._-]+?))?(?:-\\d+)?\\.(?:toc|tln)$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    // The copies are named by the local time of the machine that wrote them.
    const QDateTime when =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (!when.isValid())
        return std::nullopt;
    return AsFoundName{when.toUTC(), match.captured(2).toInt(), match.captured(3)};
}

ImportReport importFolders(LibraryStore& store, const QStringList& folders, const Origin& origin) {
    Importer importer(store, origin);
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir()) {
            importer.report.unreadable.push_back({folder, QStringLiteral("not a folder")});
            continue;
        }
        QStringList paths;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << QFileInfo(it.next()).absoluteFilePath();
        // Names start with their time: oldest copies first, so the journal runs forward.
        std::sort(paths.begin(), paths.end());
        for (const QString& path : paths) {
            if (QFileInfo(path).fileName() == QLatin1String("transfers.log"))
                importer.transferLog(path);
            else if (variantOfExtension(path))
                importer.settingsFile(path);
        }
    }
    return importer.report;
}

} // namespace kx7::library
