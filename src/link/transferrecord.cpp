#include "transferrecord.h"

#include "settings/settingsfile.h"
#include "settings/textutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

QString programDataFolder(const QString& program) {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(home).filePath(program);
}

QString asFoundFolder(const QString& program) {
    return QDir(programDataFolder(program)).filePath(QStringLiteral("as-found"));
}

QString transferRecordPath(const QString& program) {
    return QDir(programDataFolder(program)).filePath(QStringLiteral("transfers.log"));
}

QString relayCommandLine(const SettingsText& relay, int index) {
    const QString& entry = relay.SettingsLines[std::size_t(index)];
    if (entry.isEmpty() || index < 0 || index >= kSettableElements)
        return {};
    // Reply lines keep the line feed that followed the previous CR; nothing after a CR is the
    // element's.
    const QString body = NthField(NthField(entry, u'=', 1), u'\r', 0).remove(u'\n');
    QStringList fields;
    for (const QString& field : body.split(u','))
        fields << trimBlanks(field);
    return elementTable(*relay.variant)[std::size_t(index)].keyword + QStringLiteral(" = ") +
           fields.join(QStringLiteral(", "));
}

QByteArray asFoundBytes(const SettingsText& relay) {
    QByteArray bytes;
    for (int i = 0; i < kSettableElements; ++i) {
        const QString line = relayCommandLine(relay, i);
        if (!line.isEmpty())
            bytes += toRelayBytes(line) + "\r\n";
    }
    return bytes;
}

QString writeAsFoundCopy(const SettingsText& relay, const QDateTime& when, QString* error) {
    const QDir folder(asFoundFolder(relay.variant->programName));
    if (!folder.mkpath(QStringLiteral("."))) {
        setError(error, QStringLiteral("The folder %1 could not be made.").arg(folder.path()));
        return {};
    }
    const QString stem = when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString extension = relay.variant->filePattern.mid(1); // ".TOC"
    QString path = folder.filePath(stem + extension);
    for (int n = 2; QFile::exists(path); ++n)
        path = folder.filePath(stem + u'-' + QString::number(n) + extension);
    const QByteArray bytes = asFoundBytes(relay);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        file.write(bytes) == bytes.size() && file.commit())
        return path;
    setError(error, QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
    return {};
}

QString lineKeyword(const QString& line) {
    return trimBlanks(NthField(line, u'=', 0));
}

QString sentLinesChecksum(const QStringList& sent) {
    if (sent.isEmpty())
        return QStringLiteral("-");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& line : sent)
        hash.addData(toRelayBytes(line + kCRLF));
    return QString::fromLatin1(hash.result().toHex());
}

QString transferRecordLine(const TransferRecord& record) {
    const auto keywords = [](const QStringList& lines) {
        QStringList k;
        for (const QString& line : lines)
            k << lineKeyword(line);
        return k.isEmpty() ? QStringLiteral("none") : k.join(u' ');
    };
    const QStringList fields = {
        record.when.toOffsetFromUtc(record.when.offsetFromUtc()).toString(Qt::ISODate),
        record.program,
        QStringLiteral("port %1 (%2)").arg(record.port).arg(record.device),
        record.command,
        QStringLiteral("sent ") + keywords(record.sent),
        QStringLiteral("confirmed ") +
            (record.confirmed.isEmpty() ? QStringLiteral("none") : record.confirmed.join(u' ')),
        QStringLiteral("verify: ") + record.verify,
        QStringLiteral("sha256 ") + sentLinesChecksum(record.sent),
    };
    QString line = fields.join(QStringLiteral(" | "));
    line.replace(u'\r', u' ').replace(u'\n', u' '); // one record, one line
    return line;
}

bool appendTransferRecord(const QString& program, const QString& line, QString* error) {
    const QString path = transferRecordPath(program);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        setError(error, QStringLiteral("The folder of %1 could not be made.").arg(path));
        return false;
    }
    QFile file(path);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size() &&
        file.flush())
        return true;
    setError(error, QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
    return false;
}

} // namespace kx7
