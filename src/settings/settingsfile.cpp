#include "settingsfile.h"

#include "textutil.h"

#include <QIODevice>

namespace kx7 {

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

QStringList readFileLines(QIODevice& device, int count) {
    QStringList lines;
    QByteArray line;
    bool pending = false; // characters read since the last line end
    char c = 0;
    while (lines.size() < count && device.getChar(&c)) {
        if (c != '\r' && c != '\n') {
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

QByteArray settingsFileBytes(const SettingsText& settings) {
    QByteArray bytes;
    for (int i = 0; i < kFileLineCount; ++i)
        bytes += toRelayBytes(trimBlanks(settings.SettingsLines[std::size_t(i)])) + "\r\n";
    return bytes;
}

} // namespace kx7
