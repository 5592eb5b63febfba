/*
 * Makes the inputs the library tests record and counts rows without going through a store. The
 * default settings are rendered as command lines, one of those lines can be swapped for another,
 * and the text goes into a snapshot record with a fixed version line and origin.
 */
#include "libraryfixture.h"

#include "settings/settingstext.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace kx7::library::testing {

QByteArray defaultLines(const Variant& variant) {
    // The defaults in the command form a relay reply and a saved file carry.
    SettingsText settings(variant);
    LoadDefaultSettings(settings);
    MemoryRecord record;
    DecodeSettings(settings, record);
    QByteArray lines;
    for (int i = 0; i < kSettableElements; ++i)
        lines += commandLine(variant, i, record).toLatin1() + "\r\n";
    return lines;
}

// Lines keep their CR after the split at LF, so the replacement gets one too. If no line has the
// key, nothing is replaced or appended.
QByteArray withLine(const QByteArray& lines, const QString& line) {
    const QByteArray key = line.section(u'=', 0, 0).trimmed().toLatin1();
    QByteArrayList out;
    for (const QByteArray& l : lines.split('\n')) {
        if (l.isEmpty())
            continue;
        const qsizetype equals = l.indexOf('=');
        const bool same = equals > 0 && l.left(equals).trimmed() == key;
        out << (same ? line.toLatin1() + '\r' : l);
    }
    return out.join('\n') + '\n';
}

SnapshotRecord readOn(const QString& connection, const QByteArray& lines, const Variant& variant) {
    SnapshotRecord record;
    record.when = QDateTime::currentDateTimeUtc();
    record.kind = SnapshotKind::Read;
    record.identity = {variant.element5Keyword, QStringLiteral("31"), QStringLiteral("V 2.05")};
    record.connection = connection;
    record.lines = lines;
    record.origin = {QStringLiteral("alice"), QStringLiteral("bench-1"), variant.programName,
                     variant.versionText};
    return record;
}

qint64 rowCount(const QString& path, const QString& table) {
    const QString name = QUuid::createUuid().toString();
    // Stays -1 when the database does not open or the query yields no row.
    qint64 count = -1;
    {
        // The handle and the query end with this block, because removeDatabase() needs the
        // connection out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            // The text is pasted after FROM, so a caller may add a WHERE clause to the table.
            QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM ") + table, db);
            if (q.next())
                count = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace kx7::library::testing
