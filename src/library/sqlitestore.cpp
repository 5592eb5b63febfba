#include "sqlitestore.h"

#include "journal.h"
#include "link/linkdefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace kx7::library {
namespace {

const QString kDriver = QStringLiteral("QSQLITE");

QString utcText(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime utcTime(const QVariant& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QVariant nullableId(qint64 id) {
    return id ? QVariant(id) : QVariant();
}

RelayRow relayFrom(const QSqlQuery& q) {
    RelayRow row;
    row.id = q.value(0).toLongLong();
    row.name = q.value(1).toString();
    row.site = q.value(2).toString();
    row.serial = q.value(3).toString();
    row.notes = q.value(4).toString();
    row.identity = {q.value(5).toString(), q.value(6).toString(), q.value(7).toString()};
    row.lastConnection = q.value(8).toString();
    row.created = utcTime(q.value(9));
    row.lastSeen = utcTime(q.value(10));
    return row;
}

SnapshotRow snapshotFrom(const QSqlQuery& q) {
    SnapshotRow row;
    row.id = q.value(0).toLongLong();
    row.relayId = q.value(1).toLongLong();
    row.kind = kindFromName(q.value(2).toString()).value_or(SnapshotKind::Read);
    row.build = q.value(3).toString();
    row.sha256 = q.value(4).toString();
    row.taken = utcTime(q.value(5));
    row.lastSeen = utcTime(q.value(6));
    row.origin = {q.value(7).toString(), q.value(8).toString(), q.value(9).toString(),
                  q.value(10).toString()};
    row.connection = q.value(11).toString();
    row.path = q.value(12).toString();
    row.transferId = q.value(13).toString();
    row.outcome = q.value(14).toString();
    return row;
}

ChangeRow changeFrom(const QSqlQuery& q) {
    ChangeRow row;
    row.snapshotId = q.value(0).toLongLong();
    row.previousId = q.value(1).toLongLong();
    row.when = utcTime(q.value(2));
    row.element = q.value(3).toInt();
    row.control = q.value(4).toString();
    row.name = q.value(5).toString();
    row.from = q.value(6).toString();
    row.to = q.value(7).toString();
    row.outsideTool = q.value(8).toInt() != 0;
    row.user = q.value(9).toString();
    row.program = q.value(10).toString();
    row.transferId = q.value(11).toString();
    return row;
}

bool isReadOnly(const QFileInfo& file) {
    // Root may write anything; a file without its write bit is still meant to stay as it is.
    return !file.isWritable() || !(file.permissions() & QFile::WriteOwner);
}

} // namespace

SqliteStore::SqliteStore()
    : m_dialect(sqliteDialect()),
      m_connection(QStringLiteral("kx7-library-") + QUuid::createUuid().toString(QUuid::Id128)) {}

SqliteStore::~SqliteStore() {
    close();
}

void SqliteStore::close() {
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool SqliteStore::isOpen() const {
    return m_db.isValid() && m_db.isOpen();
}

OpenResult SqliteStore::open(const QString& path) {
    close();
    OpenResult result = openDatabase(path);
    if (result.ok)
        result = bringUpToDate();
    if (!result.ok) {
        result.reason = QStringLiteral("The settings library %1 cannot be used: %2")
                            .arg(QDir::toNativeSeparators(path), result.reason);
        close();
    }
    return result;
}

OpenResult SqliteStore::openDatabase(const QString& path) {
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
    m_db = QSqlDatabase::addDatabase(kDriver, m_connection);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        return {false, m_db.lastError().text() + u'.'};
    for (const QString& statement : m_dialect.connectSetup)
        if (!exec(statement))
            return {false, m_lastError};
    return {true, {}};
}

OpenResult SqliteStore::bringUpToDate() {
    // Everything before the write setup only reads: a file that is not ours, damaged or newer
    // is refused untouched.
    QSqlQuery q(m_db);
    if (!run(q, m_dialect.tableCount) || !q.next()) {
        if (m_lastBusy)
            return {false,
                    QStringLiteral("another program holds it locked (%1).").arg(m_lastError)};
        return {false, QStringLiteral("it is damaged or not a database (%1).").arg(m_lastError)};
    }
    const int tables = q.value(0).toInt();
    q.finish(); // an unfinished read would keep a transaction open
    if (tables > 0) {
        const int version = schemaVersion();
        if (version < 0)
            return {false, QStringLiteral("it holds no settings library (%1).").arg(m_lastError)};
        if (version > kSchemaVersion)
            return {false, QStringLiteral("it was made by a newer version of this program "
                                          "(schema %1; this one knows up to %2). It is left as "
                                          "it is.")
                               .arg(version)
                               .arg(kSchemaVersion)};
    }
    for (const QString& statement : m_dialect.writeSetup)
        if (!exec(statement))
            return {false, m_lastError};
    QString error;
    if (!exec(m_dialect.beginWrite))
        return {false, m_lastError};
    // Read again under the write lock: another process may have set it up meanwhile.
    int version = 0;
    if (run(q, m_dialect.versionTableCount) && q.next() && q.value(0).toInt() > 0)
        version = schemaVersion();
    q.finish();
    bool ok = version >= 0 && version <= kSchemaVersion;
    for (int v = version; ok && v < kSchemaVersion; ++v)
        ok = migrate(v, &error);
    if (!ok || !exec(QStringLiteral("COMMIT"))) {
        const QString reason = error.isEmpty() ? m_lastError : error;
        exec(QStringLiteral("ROLLBACK"));
        return {false, reason};
    }
    return {true, {}};
}

bool SqliteStore::migrate(int from, QString* error) {
    for (const QString& statement : migrationStep(m_dialect, from)) {
        if (!exec(statement)) {
            *error = QStringLiteral("its schema could not be brought from version %1 to %2 (%3).")
                         .arg(from)
                         .arg(from + 1)
                         .arg(m_lastError);
            return false;
        }
    }
    QSqlQuery q(m_db);
    return run(q, sql::kWriteVersion, {from + 1});
}

int SqliteStore::schemaVersion() {
    QSqlQuery q(m_db);
    if (!run(q, sql::kReadVersion) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QString SqliteStore::integrityCheck() {
    QSqlQuery q(m_db);
    if (!run(q, m_dialect.integrityCheck))
        return m_lastError;
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found.join(u'\n');
}

RecordResult SqliteStore::record(const SnapshotRecord& snapshot) {
    RecordResult result;
    if (!isOpen()) {
        result.error = QStringLiteral("The settings library is not open.");
        return result;
    }
    if (!exec(m_dialect.beginWrite)) {
        result.error =
            QStringLiteral("The settings library cannot be written: %1").arg(m_lastError);
        return result;
    }
    if (recordIn(snapshot, result) && exec(QStringLiteral("COMMIT"))) {
        result.ok = true;
        return result;
    }
    RecordResult failed;
    failed.error = QStringLiteral("The snapshot was not recorded: %1").arg(m_lastError);
    exec(QStringLiteral("ROLLBACK"));
    return failed;
}

bool SqliteStore::recordIn(const SnapshotRecord& snapshot, RecordResult& result) {
    const QString now = utcText(QDateTime::currentDateTimeUtc());
    const QString taken = snapshot.when.isValid() ? utcText(snapshot.when) : now;
    QByteArrayList secrets = snapshot.secrets;
    secrets << QByteArray(kDefaultProgrammingCode);
    const QByteArray lines = withoutSecrets(snapshot.lines, secrets);
    const QString sha = sha256Hex(lines);

    const bool tied = !snapshot.relayName.isEmpty() || !snapshot.connection.isEmpty();
    if (tied) {
        const auto resolved = resolveRelay(snapshot, now);
        if (!resolved)
            return false;
        result.relayId = resolved->relayId;
        result.newRelay = resolved->newRelay;
        result.notice = resolved->notice;
    }
    QSqlQuery q(m_db);
    // An imported older copy neither moves the relay's last-seen time back nor its connection.
    if (result.relayId &&
        !run(q, sql::kRelaySeen, {taken, snapshot.connection, taken, taken, result.relayId}))
        return false;
    if (result.relayId && snapshot.kind == SnapshotKind::Read) {
        if (!run(q, sql::kLatestSnapshot, {result.relayId}))
            return false;
        if (q.next() && q.value(1).toString() == sha) {
            result.snapshotId = q.value(0).toLongLong();
            return run(q, sql::kSnapshotSeen, {taken, result.snapshotId});
        }
    }
    if (!storeContent(sha, lines))
        return false;
    const Origin& o = snapshot.origin;
    if (!run(q, sql::kInsertSnapshot,
             {nullableId(result.relayId), kindName(snapshot.kind), snapshot.identity.build, sha,
              taken, now, o.user, o.host, o.program, o.programVersion, snapshot.connection,
              snapshot.path, snapshot.transferId, snapshot.outcome}))
        return false;
    result.snapshotId = q.lastInsertId().toLongLong();
    result.stored = true;
    return !result.relayId || snapshot.kind == SnapshotKind::File ||
           storeJournal(result.relayId, result.snapshotId, snapshot, lines, taken);
}

std::optional<SqliteStore::Resolved> SqliteStore::resolveRelay(const SnapshotRecord& snapshot,
                                                               const QString& now) {
    const bool named = !snapshot.relayName.isEmpty();
    const auto known = named ? relayNamed(snapshot.relayName) : relayOn(snapshot.connection);
    if (!m_lastError.isEmpty())
        return std::nullopt;
    Resolved resolved;
    const RelayIdentity& said = snapshot.identity;
    if (known && said.isKnown() && known->identity.isKnown() && known->identity != said) {
        // A different relay is never appended to another's history.
        const auto id = insertRelay(snapshot, {}, now);
        if (!id)
            return std::nullopt;
        const QString unnamed = unnamedRelayText(snapshot.connection);
        resolved = {*id, true,
                    QStringLiteral("The relay on %1 reports a different build, options or "
                                   "version than %2: recorded as %3.")
                        .arg(snapshot.connection, known->displayName(), unnamed)};
        return resolved;
    }
    if (!known && named && !snapshot.connection.isEmpty()) {
        // A name given to the relay already recorded here unnamed continues its history.
        const auto here = relayOn(snapshot.connection);
        if (!m_lastError.isEmpty())
            return std::nullopt;
        if (here && here->name.isEmpty() && said.isKnown() && here->identity == said) {
            QSqlQuery q(m_db);
            if (!run(q, sql::kRenameRelay, {snapshot.relayName, here->id}))
                return std::nullopt;
            return Resolved{here->id, false, {}};
        }
    }
    if (!known) {
        const auto id = insertRelay(snapshot, snapshot.relayName, now);
        if (!id)
            return std::nullopt;
        return Resolved{*id, true, {}};
    }
    if (said.isKnown() && !known->identity.isKnown()) {
        QSqlQuery q(m_db);
        if (!run(q, sql::kRelayIdentity, {said.build, said.options, said.versionLine, known->id}))
            return std::nullopt;
    }
    return Resolved{known->id, false, {}};
}

std::optional<qint64> SqliteStore::insertRelay(const SnapshotRecord& snapshot, const QString& name,
                                               const QString& now) {
    QSqlQuery q(m_db);
    const RelayIdentity& said = snapshot.identity;
    const QVariant nameValue = name.isEmpty() ? QVariant() : QVariant(name);
    if (!run(
            q, sql::kInsertRelay,
            {nameValue, said.build, said.options, said.versionLine, snapshot.connection, now, now}))
        return std::nullopt;
    return q.lastInsertId().toLongLong();
}

bool SqliteStore::storeContent(const QString& sha, const QByteArray& lines) {
    QSqlQuery q(m_db);
    if (!run(q, sql::kFindContent, {sha}) || !q.next())
        return false;
    if (q.value(0).toInt() > 0)
        return true; // identical text is kept once
    return run(q, sql::kInsertContent, {sha, lines, lines.size()});
}

bool SqliteStore::storeJournal(qint64 relayId, qint64 snapshotId, const SnapshotRecord& snapshot,
                               const QByteArray& lines, const QString& taken) {
    QSqlQuery q(m_db);
    // A copy older than what the relay is known to hold (an import) is kept in its place in the
    // history but journals nothing: its neighbours' changes were already journaled.
    if (!run(q, sql::kLaterRelaySnapshot, {relayId, snapshotId, taken}) || !q.next())
        return false;
    if (q.value(0).toLongLong() > 0)
        return true;
    if (!run(q, sql::kPreviousRelaySnapshot, {relayId, snapshotId}))
        return false;
    if (!q.next() || q.value(2).toString() != snapshot.identity.build)
        return true; // the relay's first settings: nothing changed yet
    const qint64 previousId = q.value(0).toLongLong();
    const QByteArray previous = q.value(1).toByteArray();
    const bool outside = changesComeFromOutside(snapshot.kind);
    for (const ChangeRow& change :
         journalChanges(snapshot.identity.build, previous, lines, outside)) {
        if (!run(q, sql::kInsertChange,
                 {relayId, snapshotId, previousId, taken, change.element, change.control,
                  change.name, change.from, change.to, int(change.outsideTool)}))
            return false;
    }
    return true;
}

std::vector<RelayRow> SqliteStore::relays() {
    std::vector<RelayRow> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, sql::kRelayList))
        return rows;
    while (q.next()) {
        RelayRow row = relayFrom(q);
        row.changeCount = q.value(11).toInt();
        row.lastChange = utcTime(q.value(12));
        rows.push_back(row);
    }
    return rows;
}

std::optional<RelayRow> SqliteStore::oneRelay(const QString& statement,
                                              const QVariantList& values) {
    QSqlQuery q(m_db);
    if (!run(q, statement, values) || !q.next())
        return std::nullopt;
    return relayFrom(q);
}

std::optional<RelayRow> SqliteStore::relay(qint64 id) {
    return oneRelay(sql::kRelayById, {id});
}

std::optional<RelayRow> SqliteStore::relayNamed(const QString& name) {
    return oneRelay(sql::kRelayByName, {name});
}

std::optional<RelayRow> SqliteStore::relayOn(const QString& connection) {
    return oneRelay(sql::kRelayOnConnection, {connection});
}

bool SqliteStore::nameRelay(qint64 id, const QString& name, QString* error) {
    const auto holder = relayNamed(name);
    if (holder && holder->id != id) {
        *error = QStringLiteral("Another relay is already named \"%1\".").arg(name);
        return false;
    }
    QSqlQuery q(m_db);
    const QVariant value = name.isEmpty() ? QVariant() : QVariant(name);
    if (!run(q, sql::kRenameRelay, {value, id})) {
        *error = m_lastError;
        return false;
    }
    return true;
}

bool SqliteStore::setRelayDetails(qint64 id, const RelayDetails& details, QString* error) {
    QSqlQuery q(m_db);
    if (!run(q, sql::kRelayDetails, {details.site, details.serial, details.notes, id})) {
        *error = m_lastError;
        return false;
    }
    return true;
}

std::vector<SnapshotRow> SqliteStore::history(qint64 relayId) {
    std::vector<SnapshotRow> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, sql::kRelayHistory, {relayId}))
        return rows;
    while (q.next())
        rows.push_back(snapshotFrom(q));
    return rows;
}

std::optional<SnapshotRow> SqliteStore::snapshot(qint64 id) {
    QSqlQuery q(m_db);
    if (!run(q, sql::kSnapshotById, {id}) || !q.next())
        return std::nullopt;
    SnapshotRow row = snapshotFrom(q);
    row.lines = q.value(15).toByteArray();
    return row;
}

std::vector<ChangeRow> SqliteStore::changeRows(const QString& statement,
                                               const QVariantList& values) {
    std::vector<ChangeRow> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, statement, values))
        return rows;
    while (q.next())
        rows.push_back(changeFrom(q));
    return rows;
}

std::vector<ChangeRow> SqliteStore::changes(qint64 relayId, const QString& control) {
    if (control.isEmpty())
        return changeRows(sql::kRelayChanges, {relayId});
    return changeRows(sql::kFieldChanges, {relayId, control});
}

std::vector<ChangeRow> SqliteStore::snapshotChanges(qint64 snapshotId) {
    return changeRows(sql::kSnapshotChanges, {snapshotId});
}

qint64 SqliteStore::countOf(const QString& statement, const QVariantList& values) {
    QSqlQuery q(m_db);
    if (!run(q, statement, values) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

qint64 SqliteStore::snapshotCount() {
    return countOf(sql::kSnapshotCount);
}

qint64 SqliteStore::snapshotWithPath(const QString& path, const QString& sha256) {
    return std::max<qint64>(0, countOf(sql::kSnapshotWithPath, {path, sha256}));
}

qint64 SqliteStore::transferCount() {
    return countOf(sql::kTransferCount);
}

Imported SqliteStore::importTransfer(const TransferLine& line, QString* error) {
    Imported imported = Imported::Failed;
    if (!isOpen()) {
        *error = QStringLiteral("The settings library is not open.");
        return imported;
    }
    if (!exec(m_dialect.beginWrite)) {
        *error = QStringLiteral("The settings library cannot be written: %1").arg(m_lastError);
        return imported;
    }
    if (importTransferIn(line, imported) && exec(QStringLiteral("COMMIT")))
        return imported;
    *error = QStringLiteral("The transfer line was not kept: %1").arg(m_lastError);
    exec(QStringLiteral("ROLLBACK"));
    return Imported::Failed;
}

bool SqliteStore::importTransferIn(const TransferLine& line, Imported& imported) {
    const QString lineSha = sha256Hex(line.line);
    const qint64 found = countOf(sql::kFindTransfer, {lineSha});
    if (found < 0)
        return false;
    if (found > 0) {
        imported = Imported::AlreadyThere;
        return true;
    }
    const auto relay = relayOn(connectionText(line.port, line.device));
    if (!m_lastError.isEmpty())
        return false;
    QSqlQuery q(m_db);
    if (!run(q, sql::kInsertTransfer,
             {nullableId(relay ? relay->id : 0), line.line, lineSha, utcText(line.when),
              line.program, line.port, line.device, line.command, line.sent, line.confirmed,
              line.verify, line.sha256, utcText(QDateTime::currentDateTimeUtc())}))
        return false;
    imported = Imported::New;
    return true;
}

bool SqliteStore::run(QSqlQuery& query, const QString& statement, const QVariantList& values) {
    m_lastError.clear();
    m_lastBusy = false;
    if (!query.prepare(statement)) {
        m_lastError = query.lastError().text();
        return false;
    }
    for (const QVariant& value : values) {
        // An empty text is a text; only a value without a type stands for NULL.
        const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
        query.addBindValue(nullText ? QVariant(QStringLiteral("")) : value);
    }
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        m_lastBusy = m_dialect.busyCodes.contains(query.lastError().nativeErrorCode());
        return false;
    }
    return true;
}

bool SqliteStore::exec(const QString& statement) {
    QSqlQuery q(m_db);
    return run(q, statement);
}

} // namespace kx7::library
