#include "transferrecord.h"

#include "settings/settingsfile.h"
#include "settings/textutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString systemError(int code) {
    return qt_error_string(code);
}

// A second copy in the same second for the same port gets "-2" and so on; past this many the
// folder is taken to be broken rather than busy.
constexpr int kMostCopiesPerName = 1000;

// The device part of a copy's name: letters, digits, '.', '_' and '-' only, so that neither a
// path nor a network address can reach out of the folder; the end of a long name is kept, as
// that is where /dev/serial/by-id names differ.
QString namePart(const QString& name) {
    QString part;
    for (const QChar c : name) {
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        if (safe)
            part += c;
        else if (!part.endsWith(u'-'))
            part += u'-';
    }
    part = part.right(64);
    while (part.startsWith(u'-') || part.startsWith(u'.'))
        part.remove(0, 1);
    while (part.endsWith(u'-') || part.endsWith(u'.'))
        part.chop(1);
    return part;
}

QString deviceNamePart(const QString& device) {
    return namePart(device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device);
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes `bytes` to a new hidden file in `folder`; returns its name, or empty with `error` set.
QByteArray writeTemporary(const QDir& folder, const QByteArray& bytes, QString* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = QFile::encodeName(
            folder.filePath(QStringLiteral(".as-found-") +
                            QString::number(QRandomGenerator::global()->generate64(), 36)));
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            setError(error, systemError(errno));
            return {};
        }
        const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
        const int writeError = errno;
        if (::close(fd) == 0 && written)
            return name;
        setError(error, systemError(written ? errno : writeError));
        ::unlink(name.constData());
        return {};
    }
    setError(error, systemError(EEXIST));
    return {};
}

// Gives the written file `name` without ever replacing what is there: 0, or the errno.
int placeWithoutReplacing(const QByteArray& temporary, const QByteArray& name, bool* moved) {
    *moved = false;
    if (::link(temporary.constData(), name.constData()) == 0)
        return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // A file system without hard links.
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(),
                    RENAME_NOREPLACE) != 0)
        return errno;
    *moved = true;
    return 0;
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

QString asFoundStem(const QDateTime& when, int port, const QString& device,
                    const QString& relayName) {
    QString stem = when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral("_port") +
                   QString::number(port);
    for (const QString& part : {deviceNamePart(device), namePart(relayName)})
        if (!part.isEmpty())
            stem += u'_' + part;
    return stem;
}

QString writeAsFoundCopy(const SettingsText& relay, const QDateTime& when, int port,
                         const QString& device, QString* error, const QString& relayName) {
    const QDir folder(asFoundFolder(relay.variant->programName));
    if (!folder.mkpath(QStringLiteral("."))) {
        setError(error, QStringLiteral("The folder %1 could not be made.").arg(folder.path()));
        return {};
    }
    const QString stem = asFoundStem(when, port, device, relayName);
    const QString extension = relay.variant->filePattern.mid(1); // ".TOC"
    // The copy is written in full under a hidden name first, then given a name no file has
    // yet: other sends at the same moment, or anything planted in the folder, are never
    // replaced or followed, and no reader sees half a copy.
    QString reason;
    const QByteArray temporary = writeTemporary(folder, asFoundBytes(relay), &reason);
    if (temporary.isEmpty()) {
        setError(error, QStringLiteral("%1 could not be written: %2")
                            .arg(folder.filePath(stem + extension), reason));
        return {};
    }
    QString path;
    int failure = EEXIST;
    bool moved = false;
    for (int n = 1; n <= kMostCopiesPerName && failure == EEXIST; ++n) {
        path = folder.filePath(stem + (n > 1 ? u'-' + QString::number(n) : QString()) + extension);
        failure = placeWithoutReplacing(temporary, QFile::encodeName(path), &moved);
    }
    if (!moved)
        ::unlink(temporary.constData());
    if (failure == 0)
        return path;
    setError(error, QStringLiteral("%1 could not be written: %2").arg(path, systemError(failure)));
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
    QStringList fields = {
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
    if (!record.relay.isEmpty())
        fields << QStringLiteral("relay ") + record.relay;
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
    const auto fail = [&](const QString& why) {
        setError(error, QStringLiteral("%1 could not be written: %2").arg(path, why));
        return false;
    };
    const QString notAFile = QStringLiteral("it is not a regular file");
    // A link planted at the record is not followed; a FIFO there must not hold the open until
    // something reads it.
    const int fd = ::open(
        QFile::encodeName(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            return fail(QStringLiteral("it is a symbolic link"));
        return fail(code == EISDIR || code == ENXIO ? notAFile : systemError(code));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(notAFile);
    }
    // The whole line in one write, so that lines of sends running side by side never mix.
    const QByteArray bytes = line.toUtf8() + '\n';
    ssize_t written = -1;
    do
        written = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
    while (written < 0 && errno == EINTR);
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size())
        return fail(written < 0 ? systemError(writeError)
                                : QStringLiteral("only part of the line was written"));
    if (!closed)
        return fail(systemError(errno));
    return true;
}

} // namespace kx7
