/*
 * Opens the settings library kept in one SQLite file. The path is checked first, then a connection
 * is added, opened, set up and its schema brought up to date, each step running only if the one
 * before it succeeded. The statements come from SqlStore, which gets the SQLite dialect in the
 * constructor.
 */
#include "sqlitestore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

namespace kx7::library {
namespace {

const QString kDriver = QStringLiteral("QSQLITE");

bool isReadOnly(const QFileInfo& file) {
    // Root may write anything; a file without its write bit is still meant to stay as it is.
    return !file.isWritable() || !(file.permissions() & QFile::WriteOwner);
}

OpenResult openFile(QSqlDatabase& db, const QString& path) {
    db.setDatabaseName(path);
    if (!db.open())
        return {false, db.lastError().text() + u'.'};
    return {true, {}};
}

// Must run before the connection is opened, because SQLite would create a missing file at once. A
// missing folder is made here, since SQLite creates only the file.
OpenResult checkFile(const QString& path) {
    const QFileInfo file(path);
    if (file.isDir())
        return {false, QStringLiteral("a folder stands in its place.")};
    if (file.exists() && isReadOnly(file))
        return {false, QStringLiteral("the file is read-only.")};
    if (!file.exists() && !QDir().mkpath(file.absolutePath()))
        return {false, QStringLiteral("its folder cannot be made.")};
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return {false, QStringLiteral("the SQLite driver of Qt (package libqt6sql6-sqlite) is "
                                      "not installed.")};
    return {true, {}};
}

} // namespace

SqliteStore::SqliteStore() : SqlStore(sqliteDialect()) {}

OpenResult SqliteStore::open(const QString& path) {
    close();
    OpenResult result = checkFile(path);
    if (result.ok)
        result = openFile(addConnection(kDriver), path);
    if (result.ok)
        result = setUpConnection();
    if (result.ok)
        result = bringUpToDate();
    if (!result.ok) {
        result.reason = QStringLiteral("The settings library %1 cannot be used: %2")
                            .arg(QDir::toNativeSeparators(path), result.reason);
        // A failed open leaves no half-prepared connection behind, so isOpen() is false
        // afterwards.
        close();
    }
    return result;
}

} // namespace kx7::library
