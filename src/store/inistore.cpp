#include "inistore.h"

#include "settings/textutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <sys/prctl.h>

namespace kx7 {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// One line of the file: where its text starts and ends and where the next line starts.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

bool nextLine(const QString& content, qsizetype from, Line& line) {
    if (from >= content.size())
        return false;
    line.start = from;
    qsizetype i = from;
    while (i < content.size() && content[i] != u'\r' && content[i] != u'\n')
        ++i;
    line.end = i;
    if (i < content.size() && content[i] == u'\r' && i + 1 < content.size() &&
        content[i + 1] == u'\n')
        ++i;
    line.next = i < content.size() ? i + 1 : i;
    return true;
}

QString trimSpace(QStringView text) {
    return text.trimmed().toString(); // blanks and tabs around names and values carry nothing
}

// The section a "[name]" line opens; nothing when the line is no section line.
std::optional<QString> sectionName(QStringView text) {
    const QStringView t = text.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return trimSpace(t.mid(1, close < 0 ? -1 : close - 1));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Finds the key's line inside the section; also reports where the section's last non-empty
// line ends (-1 when the section is missing), which is where a new key goes.
struct Found {
    bool hasKey = false;
    Line keyLine;
    qsizetype sectionEnd = -1;
};

Found find(const QString& content, const QString& section, const QString& key) {
    Found found;
    bool inSection = false;
    Line line;
    for (qsizetype at = 0; nextLine(content, at, line); at = line.next) {
        const QStringView text = QStringView(content).mid(line.start, line.end - line.start);
        if (const auto name = sectionName(text)) {
            if (found.sectionEnd >= 0)
                break; // the first section of that name is the one
            inSection = sameName(*name, section);
            if (inSection)
                found.sectionEnd = line.next;
            continue;
        }
        if (!inSection || text.trimmed().isEmpty())
            continue;
        found.sectionEnd = line.next;
        const qsizetype eq = text.indexOf(u'=');
        if (eq >= 0 && sameName(trimSpace(text.left(eq)), key)) {
            found.hasKey = true;
            found.keyLine = line;
            break;
        }
    }
    return found;
}

QString& storeProgram() {
    static QString name; // empty: the running program's own store
    return name;
}

} // namespace

void useStoreOf(const QString& programName) {
    storeProgram() = programName;
}

QString iniFilePathFor(const QString& configHome, const QString& programFile) {
    return QDir(configHome)
        .filePath(QFileInfo(programFile).completeBaseName() + QStringLiteral(".ini"));
}

QString IniFilePath() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::home().filePath(QStringLiteral(".config"));
    const QString program = storeProgram();
    return iniFilePathFor(home,
                          program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
}

QString profileValue(const QString& content, const QString& section, const QString& key) {
    const Found found = find(content, section, key);
    if (!found.hasKey)
        return {};
    const QStringView text =
        QStringView(content).mid(found.keyLine.start, found.keyLine.end - found.keyLine.start);
    return trimSpace(text.mid(text.indexOf(u'=') + 1)).left(kIniValueLimit);
}

QString withProfileValue(const QString& content, const QString& section, const QString& key,
                         const QString& value) {
    const QString entry = key + u'=' + value;
    const Found found = find(content, section, key);
    QString result = content;
    if (found.hasKey)
        return result.replace(found.keyLine.start, found.keyLine.end - found.keyLine.start, entry);
    if (found.sectionEnd >= 0) {
        const bool endsLine = found.sectionEnd > 0 && (content[found.sectionEnd - 1] == u'\n' ||
                                                       content[found.sectionEnd - 1] == u'\r');
        return result.insert(found.sectionEnd,
                             (endsLine ? QString() : kLineEnd) + entry + kLineEnd);
    }
    if (!result.isEmpty() && !result.endsWith(u'\n') && !result.endsWith(u'\r'))
        result += kLineEnd;
    if (!result.isEmpty())
        result += kLineEnd;
    return result + u'[' + section + u']' + kLineEnd + entry + kLineEnd;
}

QString ReadIniValue(const QString& section, const QString& key) {
    QFile file(IniFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return profileValue(fromRelayBytes(file.readAll()), section, key);
}

bool keepOutOfCoreDumps() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

QString storedCommPortValue(const QString& key) {
    return ReadIniValue(QStringLiteral("CommPort"), key);
}

QString storedRatioCaption(const char* section) {
    const QString stored =
        trimBlanks(ReadIniValue(QString::fromLatin1(section), QStringLiteral("Ratio")));
    return stored.isEmpty() ? QStringLiteral("1") : stored;
}

bool WriteIniValue(const QString& section, const QString& key, const QString& value) {
    const QString path = IniFilePath();
    QString content;
    QFile current(path);
    if (current.open(QIODevice::ReadOnly))
        content = fromRelayBytes(current.readAll());
    else if (current.exists())
        return false; // unreadable: rewriting it would lose what it holds
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Unbuffered: a short write must stop the commit, or a full disk would truncate the store.
    const QByteArray bytes = toRelayBytes(withProfileValue(content, section, key, value));
    // QSaveFile gives the new file the old one's mode; a store of our own making is the user's
    // alone, as it may hold the programming code.
    const bool created = !current.exists();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           (!created || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) &&
           file.write(bytes) == bytes.size() && file.commit();
}

} // namespace kx7
