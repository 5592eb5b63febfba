#include "settingsfile.h"

#include "textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7 {
namespace {

// The file a path names through any symbolic links; the path itself when it names no file yet.
QString resolvedFile(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Replacing an existing file by a new one needs a folder the effective user may write, and
// would cut the file off from its other hard links.
bool mustWriteInPlace(const QString& file) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return false; // no old file to keep
    if (info.st_nlink > 1)
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0;
}

FileWrite writeInPlace(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    // Unbuffered: a short write (a full disk) shows in the count, not in a later flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return FileWrite::FailedOldKept;
    const bool written = out.write(bytes) == bytes.size();
    out.close();
    return written && out.error() == QFileDevice::NoError ? FileWrite::Written
                                                          : FileWrite::FailedInPlace;
}

FileWrite writeAndReplace(const QString& file, const QByteArray& bytes) {
    QSaveFile out(file);
    const bool saved = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                       out.write(bytes) == bytes.size() && out.commit();
    return saved ? FileWrite::Written : FileWrite::FailedOldKept;
}

} // namespace

int fileLineEntry(const Variant& variant, const QString& key) {
    // The reader's own table: it does not go through ElementKeywords and has no key for V.
    static const char* const kKeys[kFileLineCount] = {"OV",     "UV",    "OF",    "UF1",
                                                      "UF2",    nullptr, "PHBAL", "REVPWR",
                                                      "REACTI", "SYNC",  "DBUS",  "CFG"};
    for (int i = 0; i < kFileLineCount; ++i) {
        const QString k = kKeys[i] ? QString::fromLatin1(kKeys[i]) : variant.element5Keyword;
        if (key == k)
            return i;
    }
    return -1;
}

bool StoreFileLine(SettingsText& settings, const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    const int entry = fileLineEntry(*settings.variant, trimBlanks(line.left(eq)));
    if (entry >= 0)
        settings.SettingsLines[std::size_t(entry)] = line;
    return true;
}

std::optional<QStringList> readFileLines(QIODevice& device, int count) {
    QStringList lines;
    QByteArray line;
    bool pending = false; // characters read since the last line end
    char c = 0;
    while (lines.size() < count && device.getChar(&c)) {
        if (c != '\r' && c != '\n') {
            if (line.size() == kMaxFileLineLength)
                return std::nullopt;
            line.append(c);
            pending = true;
            continue;
        }
        if (c == '\r') {
            char next = 0;
            if (device.peek(&next, 1) == 1 && next == '\n')
                device.getChar(&next);
        }
        lines << fromRelayBytes(line);
        line.clear();
        pending = false;
    }
    if (pending && lines.size() < count)
        lines << fromRelayBytes(line);
    return lines;
}

bool StoreFileLines(SettingsText& settings, const QStringList& lines) {
    bool readFailure = false;
    QString line; // a read past the end leaves the previous line in place
    for (int n = 0; n < kFileLineCount; ++n) {
        if (n < lines.size())
            line = lines.at(n);
        if (line.isEmpty()) {
            readFailure = true;
            continue;
        }
        StoreFileLine(settings, line); // a line without "=" is ignored
    }
    return readFailure;
}

FileRead readSettingsFrom(QIODevice& device, SettingsText& settings, QStringList* lines) {
    const std::optional<QStringList> read = readFileLines(device);
    if (lines)
        *lines = read.value_or(QStringList());
    if (!read)
        return FileRead::InputError;
    return StoreFileLines(settings, *read) ? FileRead::InputError : FileRead::Read;
}

FileRead readSettingsFrom(const QString& path, SettingsText& settings, QStringList* lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (lines)
            lines->clear();
        return FileRead::CannotOpen; // nothing stored, as for a file of no lines
    }
    return readSettingsFrom(file, settings, lines);
}

QByteArray settingsFileBytes(const SettingsText& settings) {
    QByteArray bytes;
    for (int i = 0; i < kFileLineCount; ++i)
        bytes += toRelayBytes(trimBlanks(settings.SettingsLines[std::size_t(i)])) + "\r\n";
    return bytes;
}

FileWrite writeFileBytes(const QString& path, const QByteArray& bytes) {
    const QString file = resolvedFile(path);
    return mustWriteInPlace(file) ? writeInPlace(file, bytes) : writeAndReplace(file, bytes);
}

} // namespace kx7
