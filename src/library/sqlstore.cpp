/*
 * Keeps relays, their settings snapshots, the journal of changes between snapshots and imported
 * transfer lines in an SQL database, with the dialect supplying what differs between databases.
 * Statements go through run(), which resets the last-error fields, so a caller can tell "no row"
 * from "failed" by looking at m_lastError straight after a lookup. Writes of several steps share
 * one pattern: beginWrite(), a worker that leaves the transaction open, then COMMIT or rollBack().
 * A recorded snapshot passes from finding its relay, through storing its text once by hash and
 * adding its own row, to the journal. The connection has to be added, opened, set up and brought
 * up to date, in that order, before anything is recorded.
 */
#include "sqlstore.h"

#include "journal.h"
#include "link/linkdefaults.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace kx7::library {
namespace {

// Times are stored as UTC text of one shape, such as 2024-05-01T10:00:00.000Z, so that text order
// is also time order. An invalid time gives an empty text, which utcTime() reads back as an
// invalid time.
QString utcText(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime utcTime(const QVariant& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// The untyped QVariant passes through run() as NULL, so an unnamed relay holds no name rather than
// an empty one.
QVariant nullableText(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Id 0 means "no relay" in this class and is stored as NULL.
QVariant nullableId(qint64 id) {
    return id ? QVariant(id) : QVariant();
}

// Reads by position: a relay query must select these thirteen columns in this order, and further
// ones, as in relays(), come after them.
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
    row.uuid = q.value(11).toString();
    row.detailsChanged = utcTime(q.value(12));
    return row;
}

// Also by position, columns 0 to 16. Queries that carry the settings text put it at 17, and
// snapshotsAfter() reads relay columns from 18 on.
SnapshotRow snapshotFrom(const QSqlQuery& q) {
    SnapshotRow row;
    row.id = q.value(0).toLongLong();
    row.relayId = q.value(1).toLongLong();
    // A kind name this program does not know is taken as a read instead of losing the row.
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
    row.uuid = q.value(15).toString();
    row.shared = utcTime(q.value(16));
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

} // namespace

// Turns a snapshot read from one library into a record another can take in. The uuid it carries
// makes recordIn() treat it as made elsewhere, and `shared` gives the new row its shared time at
// once.
SnapshotRecord sharedRecord(const SharedSnapshot& shared) {
    const SnapshotRow& row = shared.row;
    SnapshotRecord record;
    record.when = row.taken;
    record.kind = row.kind;
    record.relayName = shared.relayName;
    record.identity = shared.identity;
    record.connection = row.connection;
    record.lines = row.lines;
    record.origin = row.origin;
    record.path = row.path;
    record.transferId = row.transferId;
    record.outcome = row.outcome;
    record.uuid = row.uuid;
    record.relayUuid = shared.relayUuid;
    record.shared = true;
    return record;
}

// Qt keeps connections in one table per process, by name, and adding a name again replaces the
// older connection. The random part lets several stores be open side by side.
SqlStore::SqlStore(const Dialect& dialect)
    : m_dialect(dialect),
      m_connection(QStringLiteral("kx7-library-") + QUuid::createUuid().toString(QUuid::Id128)) {}

SqlStore::~SqlStore() {
    close();
}

void SqlStore::close() {
    // Order matters: the prepared queries and m_db must let go of the connection before
    // removeDatabase(), which otherwise warns that it is still in use and breaks the queries that
    // hold it.
    m_prepared.clear();
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool SqlStore::isOpen() const {
    return m_db.isValid() && m_db.isOpen();
}

// Drops the store's earlier connection, so that one store can be opened again, and hands back the
// new one still unopened for the subclass to name and open.
QSqlDatabase& SqlStore::addConnection(const QString& driver) {
    close();
    m_newerSchema = 0;
    m_db = QSqlDatabase::addDatabase(driver, m_connection);
    return m_db;
}

OpenResult SqlStore::setUpConnection() {
    for (const QString& statement : m_dialect.connectSetup)
        if (!exec(statement))
            return {false, m_lastError};
    return {true, {}};
}

void SqlStore::rollBack() {
    // The failure that led here is what the caller reports, not the rollback's outcome.
    const QString error = m_lastError;
    const QString code = m_lastErrorCode;
    const bool busy = m_lastBusy;
    // run() clears the error fields before each statement, hence the copies taken above.
    exec(QStringLiteral("ROLLBACK"));
    m_lastError = error;
    m_lastErrorCode = code;
    m_lastBusy = busy;
}

// A dialect may need several statements to begin a write. When the first fails no transaction was
// opened; when a later one fails the open transaction is ended here. A caller that gets false
// therefore has nothing to roll back.
bool SqlStore::beginWrite() {
    for (const QString& statement : m_dialect.beginWrite) {
        if (!exec(statement)) {
            if (statement != m_dialect.beginWrite.first())
                rollBack();
            return false;
        }
    }
    return true;
}

// Looks at the database twice: first without writing, to refuse what must not be touched, then
// inside a write transaction, to create or migrate. With `readOnly` it stops after the first look
// and accepts an older schema as well as a newer one.
OpenResult SqlStore::bringUpToDate(bool readOnly) {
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
        // Tables without a readable version belong to something else, so the database is refused
        // before anything is written.
        const int version = schemaVersion();
        if (version < 0)
            return {false, QStringLiteral("it holds no settings library (%1).").arg(m_lastError)};
        if (version > kSchemaVersion && readOnly)
            return {true, {}};
        if (version > kSchemaVersion) {
            // Stays set until the next addConnection() resets it.
            m_newerSchema = version;
            return {false, QStringLiteral("it was made by a newer version of this program "
                                          "(schema %1; this one knows up to %2). It is left as "
                                          "it is.")
                               .arg(version)
                               .arg(kSchemaVersion)};
        }
        if (readOnly)
            return {true, {}};
    } else if (readOnly) {
        return {false, QStringLiteral("it holds no settings library yet.")};
    }
    for (const QString& statement : m_dialect.writeSetup)
        if (!exec(statement))
            return {false, m_lastError};
    QString error;
    if (!beginWrite())
        return {false, m_lastError};
    // Read again under the write lock: another process may have set it up meanwhile.
    int version = 0;
    // A new database has no version table yet. Counting it first avoids a failing read, which on
    // PostgreSQL would make the rest of the transaction unusable; version then stays 0 and
    // creation starts with step 0.
    if (run(q, m_dialect.versionTableCount) && q.next() && q.value(0).toInt() > 0)
        version = schemaVersion();
    q.finish();
    bool ok = version >= 0 && version <= kSchemaVersion;
    // Each step raises the version by one. If kSchemaVersion were 3, a library at version 1 would
    // run steps 1 and 2, and one already at 3 would run none and only commit.
    for (int v = version; ok && v < kSchemaVersion; ++v)
        ok = migrate(v, &error);
    if (!ok || !exec(QStringLiteral("COMMIT"))) {
        // migrate() fills `error` only when a schema statement fails. When writing the version or
        // COMMIT fails it is empty, and m_lastError has the reason.
        const QString reason = error.isEmpty() ? m_lastError : error;
        rollBack();
        return {false, reason};
    }
    return {true, {}};
}

// Runs inside the caller's transaction, so the changes of a step and the version number that
// vouches for them are committed together or not at all.
bool SqlStore::migrate(int from, QString* error) {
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

// Gives -1 both when the version cannot be read and when the version table has no row, so 0 is
// left to mean a database not set up yet.
int SqlStore::schemaVersion() {
    QSqlQuery q(m_db);
    if (!run(q, sql::kReadVersion) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Returns what the database's own check reports, one finding to a line, or the error text when the
// check cannot run.
QString SqlStore::integrityCheck() {
    QSqlQuery q(m_db);
    if (!run(q, m_dialect.integrityCheck))
        return m_lastError;
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found.join(u'\n');
}

// Keeps the snapshot, its relay, its text and its journal rows in one transaction. recordIn()
// leaves the COMMIT to its caller, which lets recordAll() take in many snapshots at once.
RecordResult SqlStore::record(const SnapshotRecord& snapshot) {
    RecordResult result;
    if (!isOpen()) {
        result.error = QStringLiteral("The settings library is not open.");
        return result;
    }
    if (!beginWrite()) {
        result.error =
            QStringLiteral("The settings library cannot be written: %1").arg(m_lastError);
        return result;
    }
    if (recordIn(snapshot, result) && exec(QStringLiteral("COMMIT"))) {
        result.ok = true;
        return result;
    }
    // A fresh result, because recordIn() may already have filled in ids of rows that the rollback
    // takes away.
    RecordResult failed;
    failed.error = QStringLiteral("The snapshot was not recorded: %1").arg(m_lastError);
    rollBack();
    return failed;
}

// A snapshot that carries a uuid was made elsewhere and follows its own rules for finding its
// relay and for the journal. Success has three outcomes: alreadyThere for a known uuid, an
// unchanged local read that only moves the last-seen time, or stored for a new row.
bool SqlStore::recordIn(const SnapshotRecord& snapshot, RecordResult& result) {
    const QString now = utcText(QDateTime::currentDateTimeUtc());
    const QString taken = snapshot.when.isValid() ? utcText(snapshot.when) : now;
    const bool fromElsewhere = !snapshot.uuid.isEmpty();
    QSqlQuery q(m_db);
    if (fromElsewhere) {
        // Kept once, however often it is shared.
        if (!run(q, sql::kSnapshotByUuid, {snapshot.uuid}))
            return false;
        if (q.next()) {
            result.snapshotId = q.value(0).toLongLong();
            result.uuid = snapshot.uuid;
            result.alreadyThere = true;
            return true;
        }
    }
    QByteArrayList secrets = snapshot.secrets;
    // The default programming code counts as a secret even when the caller does not list it.
    // Secrets are taken out before the text is hashed, compared, stored and journaled, so that all
    // four work on the same text and the hash fits what is stored.
    secrets << QByteArray(kDefaultProgrammingCode);
    const QByteArray lines = withoutSecrets(snapshot.lines, secrets);
    const QString sha = sha256Hex(lines);

    // A snapshot made elsewhere names its relay; its connection is another computer's and
    // never finds a relay here.
    const bool tied = fromElsewhere
                          ? !snapshot.relayUuid.isEmpty() || !snapshot.relayName.isEmpty()
                          : !snapshot.relayName.isEmpty() || !snapshot.connection.isEmpty();
    // A snapshot that is not tied keeps relayId 0: its row is stored with NULL for the relay, and
    // it neither moves a last-seen time nor is journaled.
    if (tied) {
        const auto resolved =
            fromElsewhere ? resolveSharedRelay(snapshot, now) : resolveRelay(snapshot, now);
        if (!resolved)
            return false;
        result.relayId = resolved->relayId;
        result.relayUuid = resolved->relayUuid;
        result.newRelay = resolved->newRelay;
        result.notice = resolved->notice;
    }
    // An imported older copy neither moves the relay's last-seen time back nor its connection.
    const QString connection = fromElsewhere ? QString() : snapshot.connection;
    if (result.relayId &&
        !run(q, sql::kRelaySeen, {taken, connection, taken, taken, result.relayId}))
        return false;
    // Reading unchanged settings again adds no row. Only the latest snapshot is compared, so reads
    // of settings A, B and A again are kept as three. Snapshots of other kinds, or from elsewhere,
    // get their own row even when the text is the same.
    if (result.relayId && snapshot.kind == SnapshotKind::Read && !fromElsewhere) {
        if (!run(q, sql::kLatestSnapshot, {result.relayId}))
            return false;
        if (q.next() && q.value(1).toString() == sha) {
            result.snapshotId = q.value(0).toLongLong();
            result.uuid = q.value(3).toString();
            return run(q, sql::kSnapshotSeen, {taken, taken, result.snapshotId});
        }
    }
    // The text goes in first, since the snapshot row refers to it by its hash.
    if (!storeContent(sha, lines))
        return false;
    const Origin& o = snapshot.origin;
    // A local snapshot gets its uuid here. One from elsewhere keeps its own, which is how the
    // lookup at the top recognises it the next time.
    result.uuid = fromElsewhere ? snapshot.uuid : newUuid();
    // Both times start as the moment the snapshot was taken. The last value is the shared time:
    // now for a record marked shared, NULL for one still to be shared.
    if (!run(q, sql::kInsertSnapshot,
             {nullableId(result.relayId), kindName(snapshot.kind), snapshot.identity.build, sha,
              taken, taken, o.user, o.host, o.program, o.programVersion, snapshot.connection,
              snapshot.path, snapshot.transferId, snapshot.outcome, result.uuid,
              snapshot.shared ? QVariant(now) : QVariant()}))
        return false;
    result.snapshotId = q.lastInsertId().toLongLong();
    result.stored = true;
    // A snapshot of kind File, or one without a relay, is complete at this point and has no
    // journal.
    return !result.relayId || snapshot.kind == SnapshotKind::File ||
           storeJournal(result.relayId, result.snapshotId, snapshot, lines, taken);
}

// Finds the relay of a local snapshot, by name when one is given and otherwise by connection. A
// relay with a conflicting identity leads to a new unnamed relay, a new name may be given to the
// unnamed relay on the same connection, and no match at all adds a relay. nullopt means that a
// statement failed, never that nothing was found.
std::optional<SqlStore::Resolved> SqlStore::resolveRelay(const SnapshotRecord& snapshot,
                                                         const QString& now) {
    const bool named = !snapshot.relayName.isEmpty();
    const auto known = named ? relayNamed(snapshot.relayName) : relayOn(snapshot.connection);
    // A lookup gives nullopt both for no row and for a failure; only m_lastError tells which, and
    // it has to be read before the next statement clears it.
    if (!m_lastError.isEmpty())
        return std::nullopt;
    const RelayIdentity& said = snapshot.identity;
    // Identities conflict only when both are known. The new relay gets no name, because a name
    // given with the snapshot already belongs to the relay found.
    if (known && said.isKnown() && known->identity.isKnown() && known->identity != said) {
        // A different relay is never appended to another's history.
        const auto added = insertRelay(snapshot, {}, now);
        if (!added)
            return std::nullopt;
        const QString unnamed = unnamedRelayText(snapshot.connection);
        return Resolved{added->id, true,
                        QStringLiteral("The relay on %1 reports a different build, options or "
                                       "version than %2: recorded as %3.")
                            .arg(snapshot.connection, known->displayName(), unnamed),
                        added->uuid};
    }
    if (!known && named && !snapshot.connection.isEmpty()) {
        // A name given to the relay already recorded here unnamed continues its history.
        const auto here = relayOn(snapshot.connection);
        if (!m_lastError.isEmpty())
            return std::nullopt;
        // A relay that already has a name keeps it, and without a known, equal identity nothing
        // shows that this is the same relay.
        if (here && here->name.isEmpty() && said.isKnown() && here->identity == said) {
            QSqlQuery q(m_db);
            if (!run(q, sql::kRelayNameDetails, {snapshot.relayName, now, here->id}))
                return std::nullopt;
            return Resolved{here->id, false, {}, here->uuid};
        }
    }
    if (!known) {
        const auto added = insertRelay(snapshot, snapshot.relayName, now);
        if (!added)
            return std::nullopt;
        return Resolved{added->id, true, {}, added->uuid};
    }
    if (!updateIdentity(*known, said))
        return std::nullopt;
    return Resolved{known->id, false, {}, known->uuid};
}

// The uuid is tried first, since two libraries may have named the same relay differently; the name
// is the fallback. Unlike in resolveRelay(), a differing identity does not start a new relay. The
// uuid returned is the one held here, which can differ from the snapshot's when the name made the
// match.
std::optional<SqlStore::Resolved> SqlStore::resolveSharedRelay(const SnapshotRecord& snapshot,
                                                               const QString& now) {
    std::optional<RelayRow> known;
    if (!snapshot.relayUuid.isEmpty())
        known = relayWithUuid(snapshot.relayUuid);
    // When there was no uuid to look up, this still tells the outcome of the snapshot lookup in
    // recordIn(), which had succeeded.
    if (!m_lastError.isEmpty())
        return std::nullopt;
    if (!known && !snapshot.relayName.isEmpty())
        known = relayNamed(snapshot.relayName);
    if (!m_lastError.isEmpty())
        return std::nullopt;
    if (known) {
        if (!updateIdentity(*known, snapshot.identity))
            return std::nullopt;
        return Resolved{known->id, false, {}, known->uuid};
    }
    const auto added = insertRelay(snapshot, snapshot.relayName, now);
    if (!added)
        return std::nullopt;
    return Resolved{added->id, true, {}, added->uuid};
}

// Fills in an identity only where the relay has none. A known one is left as it is, and a snapshot
// without one changes nothing; both count as success.
bool SqlStore::updateIdentity(const RelayRow& relay, const RelayIdentity& said) {
    if (!said.isKnown() || relay.identity.isKnown())
        return true;
    QSqlQuery q(m_db);
    return run(q, sql::kRelayIdentity, {said.build, said.options, said.versionLine, relay.id});
}

std::optional<SqlStore::MergedRelay>
SqlStore::insertRelay(const SnapshotRecord& snapshot, const QString& name, const QString& now) {
    // A relay first met in a snapshot from elsewhere keeps that library's id and no
    // connection of this computer.
    const bool fromElsewhere = !snapshot.uuid.isEmpty();
    RelayRow row;
    row.uuid = fromElsewhere && !snapshot.relayUuid.isEmpty() ? snapshot.relayUuid : newUuid();
    row.name = name;
    row.identity = snapshot.identity;
    row.lastConnection = fromElsewhere ? QString() : snapshot.connection;
    row.created = QDateTime::fromString(now, Qt::ISODateWithMs);
    // Seen when the snapshot was taken, so that a later record of the same moment still moves
    // its connection.
    row.lastSeen = snapshot.when.isValid() ? snapshot.when.toUTC() : row.created;
    // Without a name the details time stays unset, and mergeRelayIn() then lets any dated details
    // from another library replace these.
    if (!name.isEmpty())
        row.detailsChanged = row.created;
    const auto id = insertRelayRow(row);
    if (!id)
        return std::nullopt;
    return MergedRelay{*id, row.uuid};
}

// Returns the new row's id. A missing name is stored as NULL, but a missing details time as empty
// text, which reads back as an invalid time.
std::optional<qint64> SqlStore::insertRelayRow(const RelayRow& row) {
    QSqlQuery q(m_db);
    const RelayIdentity& said = row.identity;
    if (!run(q, sql::kInsertRelay,
             {nullableText(row.name), row.site, row.serial, row.notes, said.build, said.options,
              said.versionLine, row.lastConnection, utcText(row.created), utcText(row.lastSeen),
              row.uuid, row.detailsChanged.isValid() ? utcText(row.detailsChanged) : QString()}))
        return std::nullopt;
    return q.lastInsertId().toLongLong();
}

// The query gives a count, so a row is expected even when the text is new; getting no row is a
// failure, not a "not found".
bool SqlStore::storeContent(const QString& sha, const QByteArray& lines) {
    QSqlQuery q(m_db);
    if (!run(q, sql::kFindContent, {sha}) || !q.next())
        return false;
    if (q.value(0).toInt() > 0)
        return true; // identical text is kept once
    return run(q, sql::kInsertContent, {sha, lines, lines.size()});
}

// Journals a local snapshot only at the end of the relay's history. Snapshots from elsewhere may
// belong in the middle and go to storeSharedJournal().
bool SqlStore::storeJournal(qint64 relayId, qint64 snapshotId, const SnapshotRecord& snapshot,
                            const QByteArray& lines, const QString& taken) {
    if (!snapshot.uuid.isEmpty())
        return storeSharedJournal(relayId, snapshotId, snapshot, lines, taken);
    QSqlQuery q(m_db);
    // A copy older than what the relay is known to hold (an import) is kept in its place in the
    // history but journals nothing: its neighbours' changes were already journaled.
    if (!run(q, sql::kLaterRelaySnapshot, {relayId, snapshotId, taken}) || !q.next())
        return false;
    if (q.value(0).toLongLong() > 0)
        return true;
    if (!run(q, sql::kPreviousRelaySnapshot, {relayId, snapshotId}))
        return false;
    // Also ends here when the previous snapshot is of another build: texts of different builds are
    // not compared.
    if (!q.next() || q.value(2).toString() != snapshot.identity.build)
        return true; // the relay's first settings: nothing changed yet
    const qint64 previousId = q.value(0).toLongLong();
    const QByteArray previous = q.value(1).toByteArray();
    return insertChanges(relayId,
                         {snapshotId, snapshot.identity.build, lines, snapshot.kind, taken},
                         previousId, previous);
}

// Say A was taken at 10:00 and C at 12:00, with C journaled against A, and now B of 11:00 arrives.
// The changes from A to B are added, C's rows are deleted, and the changes from B to C are written
// in their place. If B and C are of different builds, C's rows are deleted and nothing replaces
// them.
bool SqlStore::storeSharedJournal(qint64 relayId, qint64 snapshotId, const SnapshotRecord& snapshot,
                                  const QByteArray& lines, const QString& taken) {
    // Snapshots of one relay reach a library in any order once a team shares them. Each is
    // placed by its time: it is journaled against the one before it, and the one after it is
    // journaled again against it, so every library of the team ends with the same journal.
    const Journaled self{snapshotId, snapshot.identity.build, lines, snapshot.kind, taken};
    const QVariantList where{relayId, snapshotId, taken, taken, snapshotId};
    QSqlQuery q(m_db);
    if (!run(q, sql::kRelaySnapshotBefore, where))
        return false;
    if (q.next() && q.value(2).toString() == self.build) {
        const qint64 previousId = q.value(0).toLongLong();
        const QByteArray previous = q.value(1).toByteArray();
        if (!insertChanges(relayId, self, previousId, previous))
            return false;
    }
    if (!run(q, sql::kRelaySnapshotAfter, where))
        return false;
    if (!q.next())
        return true;
    // Copied out in full, because the delete below reuses the query and its row is gone after
    // that.
    const Journaled next{q.value(0).toLongLong(), q.value(2).toString(), q.value(1).toByteArray(),
                         kindFromName(q.value(3).toString()).value_or(SnapshotKind::Read),
                         q.value(4).toString()};
    if (!run(q, sql::kDeleteSnapshotChanges, {relayId, next.snapshotId}))
        return false;
    return next.build != self.build || insertChanges(relayId, next, snapshotId, lines);
}

// Writes one row for each changed setting, naming both snapshots and dated by when the later one
// was taken, not by when it is written. The kind of the snapshot decides for all its changes
// whether they came from outside. A failure midway leaves the earlier rows for the caller's
// rollback to remove.
bool SqlStore::insertChanges(qint64 relayId, const Journaled& snapshot, qint64 previousId,
                             const QByteArray& previous) {
    QSqlQuery q(m_db);
    const bool outside = changesComeFromOutside(snapshot.kind);
    for (const ChangeRow& change :
         journalChanges(snapshot.build, previous, snapshot.lines, outside)) {
        if (!run(q, sql::kInsertChange,
                 {relayId, snapshot.snapshotId, previousId, snapshot.taken, change.element,
                  change.control, change.name, change.from, change.to, int(change.outsideTool)}))
            return false;
    }
    return true;
}

std::vector<RelayRow> SqlStore::relays() {
    std::vector<RelayRow> rows;
    QSqlQuery q(m_db);
    // The rows are read once from front to back, so the driver need not keep them all. A failed
    // query returns an empty list, as an empty library does; only m_lastError tells them apart.
    q.setForwardOnly(true);
    if (!run(q, sql::kRelayList))
        return rows;
    while (q.next()) {
        RelayRow row = relayFrom(q);
        // These two columns belong to the list query only; relayFrom() leaves both fields unset
        // for relays looked up singly.
        row.changeCount = q.value(13).toInt();
        row.lastChange = utcTime(q.value(14));
        rows.push_back(row);
    }
    return rows;
}

// Reads the first row only. No row and a failed statement look the same to the caller, who must
// check m_lastError where the difference matters.
std::optional<RelayRow> SqlStore::oneRelay(const QString& statement, const QVariantList& values) {
    QSqlQuery q(m_db);
    if (!run(q, statement, values) || !q.next())
        return std::nullopt;
    return relayFrom(q);
}

std::optional<RelayRow> SqlStore::relay(qint64 id) {
    return oneRelay(sql::kRelayById, {id});
}

std::optional<RelayRow> SqlStore::relayNamed(const QString& name) {
    return oneRelay(sql::kRelayByName, {name});
}

std::optional<RelayRow> SqlStore::relayOn(const QString& connection) {
    return oneRelay(sql::kRelayOnConnection, {connection});
}

// A relay may be given the name it already has, and an empty name is stored as NULL, which takes
// the name away. The current time goes in as the time of the change, which mergeRelayIn() weighs
// against another library's.
bool SqlStore::nameRelay(qint64 id, const QString& name, QString* error) {
    const auto holder = relayNamed(name);
    if (holder && holder->id != id) {
        *error = QStringLiteral("Another relay is already named \"%1\".").arg(name);
        return false;
    }
    QSqlQuery q(m_db);
    const QString now = utcText(QDateTime::currentDateTimeUtc());
    if (!run(q, sql::kRelayNameDetails, {nullableText(name), now, id})) {
        *error = m_lastError;
        return false;
    }
    return true;
}

bool SqlStore::setRelayDetails(qint64 id, const RelayDetails& details, QString* error) {
    QSqlQuery q(m_db);
    const QString now = utcText(QDateTime::currentDateTimeUtc());
    // The same statement as in mergeRelayIn(), here dated now, so that an edit made on this
    // computer counts as the newer one.
    if (!run(q, sql::kMergeRelayDetails, {details.site, details.serial, details.notes, now, id})) {
        *error = m_lastError;
        return false;
    }
    return true;
}

// These rows come without the settings text, which would make a long history heavy; snapshot()
// loads it for a single one.
std::vector<SnapshotRow> SqlStore::history(qint64 relayId) {
    std::vector<SnapshotRow> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, sql::kRelayHistory, {relayId}))
        return rows;
    while (q.next())
        rows.push_back(snapshotFrom(q));
    return rows;
}

std::optional<SnapshotRow> SqlStore::snapshot(qint64 id) {
    QSqlQuery q(m_db);
    if (!run(q, sql::kSnapshotById, {id}) || !q.next())
        return std::nullopt;
    SnapshotRow row = snapshotFrom(q);
    row.lines = q.value(17).toByteArray();
    return row;
}

std::vector<ChangeRow> SqlStore::changeRows(const QString& statement, const QVariantList& values) {
    std::vector<ChangeRow> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, statement, values))
        return rows;
    while (q.next())
        rows.push_back(changeFrom(q));
    return rows;
}

// An empty `control` asks for the changes of the whole relay.
std::vector<ChangeRow> SqlStore::changes(qint64 relayId, const QString& control) {
    if (control.isEmpty())
        return changeRows(sql::kRelayChanges, {relayId});
    return changeRows(sql::kFieldChanges, {relayId, control});
}

std::vector<ChangeRow> SqlStore::snapshotChanges(qint64 snapshotId) {
    return changeRows(sql::kSnapshotChanges, {snapshotId});
}

// Gives -1 when the statement fails or has no row, so a caller must test for a negative value
// before using the number.
qint64 SqlStore::countOf(const QString& statement, const QVariantList& values) {
    QSqlQuery q(m_db);
    if (!run(q, statement, values) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

qint64 SqlStore::snapshotCount() {
    return countOf(sql::kSnapshotCount);
}

// Turns the -1 of a failure into 0, so 0 means "none known" and not surely "none there".
qint64 SqlStore::snapshotWithPath(const QString& path, const QString& sha256) {
    return std::max<qint64>(0, countOf(sql::kSnapshotWithPath, {path, sha256}));
}

qint64 SqlStore::transferCount() {
    return countOf(sql::kTransferCount);
}

// The outcome set by importTransferIn() counts only once COMMIT has succeeded. After a rollback
// Failed is returned, even if the line had already been marked New.
Imported SqlStore::importTransfer(const TransferLine& line, QString* error) {
    Imported imported = Imported::Failed;
    if (!isOpen()) {
        *error = QStringLiteral("The settings library is not open.");
        return imported;
    }
    if (!beginWrite()) {
        *error = QStringLiteral("The settings library cannot be written: %1").arg(m_lastError);
        return imported;
    }
    if (importTransferIn(line, imported) && exec(QStringLiteral("COMMIT")))
        return imported;
    *error = QStringLiteral("The transfer line was not kept: %1").arg(m_lastError);
    rollBack();
    return Imported::Failed;
}

// The hash of the whole line is what identifies it, so importing the same log again adds nothing
// and still succeeds, with AlreadyThere.
bool SqlStore::importTransferIn(const TransferLine& line, Imported& imported) {
    const QString lineSha = sha256Hex(line.line);
    const qint64 found = countOf(sql::kFindTransfer, {lineSha});
    if (found < 0)
        return false;
    if (found > 0) {
        imported = Imported::AlreadyThere;
        return true;
    }
    // The line is tied to the relay now recorded on its port and device. When there is none it is
    // still kept, with NULL for the relay.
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

qint64 SqlStore::unsharedCount() {
    return countOf(sql::kUnsharedCount);
}

qint64 SqlStore::lastSnapshotId() {
    return countOf(sql::kMaxSnapshotId);
}

std::optional<RelayRow> SqlStore::relayWithUuid(const QString& uuid) {
    return oneRelay(sql::kRelayByUuid, {uuid});
}

// Reads at most `limit` snapshots after the id `after`, so that a large library can be passed on
// in portions. Each comes with its text and with the relay's uuid, name and identity, which is
// what sharedRecord() needs.
std::vector<SharedSnapshot> SqlStore::snapshotsAfter(qint64 after, int limit, bool unsharedOnly) {
    std::vector<SharedSnapshot> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, unsharedOnly ? sql::kUnsharedSnapshots : sql::kSnapshotsAfter, {after, limit}))
        return rows;
    while (q.next()) {
        SharedSnapshot shared;
        shared.row = snapshotFrom(q);
        shared.row.lines = q.value(17).toByteArray();
        shared.relayUuid = q.value(18).toString();
        shared.relayName = q.value(19).toString();
        // The build is the snapshot's own; only the options and the version line are read from the
        // further columns.
        shared.identity = {shared.row.build, q.value(20).toString(), q.value(21).toString()};
        rows.push_back(std::move(shared));
    }
    // next() returns false at the end of the rows and also when fetching breaks off. Without this
    // check a list cut short would pass for a complete one, so the part already read is dropped
    // and an empty list returned with m_lastError set.
    if (!q.lastError().isValid())
        return rows;
    m_lastError = q.lastError().text();
    return {};
}

// Takes in a batch together with the pull position of `server`, in one transaction, so the
// position never runs ahead of the snapshots kept. After a failure both are as before and the same
// batch can be taken again. An empty `server` leaves the position alone.
bool SqlStore::recordAll(const std::vector<SnapshotRecord>& snapshots, QString* error,
                         const QString& server, qint64 pulledId, int* stored) {
    if (!isOpen()) {
        *error = QStringLiteral("The settings library is not open.");
        return false;
    }
    if (!beginWrite()) {
        *error = m_lastError;
        return false;
    }
    bool ok = true;
    int added = 0;
    for (const SnapshotRecord& snapshot : snapshots) {
        RecordResult result;
        if (!(ok = recordIn(snapshot, result)))
            break;
        // Snapshots that were already here do not count.
        added += result.stored ? 1 : 0;
    }
    if (ok && !server.isEmpty()) {
        const QString now = utcText(QDateTime::currentDateTimeUtc());
        QSqlQuery q(m_db);
        // Update first, and insert only when no row was there to update, as on the first pull from
        // this server.
        ok = run(q, sql::kUpdatePulledUpTo, {pulledId, now, server}) &&
             (q.numRowsAffected() > 0 || run(q, sql::kInsertPulledUpTo, {server, pulledId, now}));
    }
    if (ok && exec(QStringLiteral("COMMIT"))) {
        // Written only after COMMIT, and the caller may pass null when the number is of no
        // interest.
        if (stored)
            *stored = added;
        return true;
    }
    *error = m_lastError;
    rollBack();
    return false;
}

// Marks all the uuids or none. An empty list succeeds at once, without taking the write lock.
bool SqlStore::markShared(const QStringList& uuids, QString* error) {
    if (uuids.isEmpty())
        return true;
    if (!beginWrite()) {
        *error = m_lastError;
        return false;
    }
    const QString now = utcText(QDateTime::currentDateTimeUtc());
    QSqlQuery q(m_db);
    bool ok = true;
    for (const QString& uuid : uuids)
        if (!(ok = run(q, sql::kMarkShared, {now, uuid})))
            break;
    if (ok && exec(QStringLiteral("COMMIT")))
        return true;
    *error = m_lastError;
    rollBack();
    return false;
}

// Gives 0 for a server this library has not pulled from yet, and -1 when the position cannot be
// read.
qint64 SqlStore::pulledUpTo(const QString& server) {
    QSqlQuery q(m_db);
    if (!run(q, sql::kPulledUpTo, {server}))
        return -1;
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Returns how many relays were new here, or -1 on a failure, which takes back the whole list and
// not only the relay that failed.
int SqlStore::mergeRelays(const std::vector<RelayRow>& incoming, bool adoptUuid, QString* error) {
    if (!isOpen() || !beginWrite()) {
        *error = isOpen() ? m_lastError : QStringLiteral("The settings library is not open.");
        return -1;
    }
    int added = 0;
    bool ok = true;
    for (const RelayRow& relay : incoming) {
        bool isNew = false;
        if (!(ok = mergeRelayIn(relay, adoptUuid, isNew)))
            break;
        added += isNew ? 1 : 0;
    }
    if (ok && exec(QStringLiteral("COMMIT")))
        return added;
    *error = m_lastError;
    rollBack();
    return -1;
}

// Looks for the relay by uuid, then by name, and adds it when neither matches. A match is merged
// part by part: details and name by time, the identity only where it is missing, and the last-seen
// time.
bool SqlStore::mergeRelayIn(const RelayRow& incoming, bool adoptUuid, bool& added) {
    auto known = relayWithUuid(incoming.uuid);
    if (!m_lastError.isEmpty())
        return false;
    const bool byName = !known && !incoming.name.isEmpty();
    if (byName) {
        known = relayNamed(incoming.name);
        if (!m_lastError.isEmpty())
            return false;
    }
    if (!known) {
        // Another computer's connection never finds a relay here.
        RelayRow row = incoming;
        row.lastConnection.clear();
        added = insertRelayRow(row).has_value();
        return added;
    }
    QSqlQuery q(m_db);
    // With `adoptUuid`, a relay matched by its name takes the incoming uuid, so both libraries
    // know it by one uuid and find it again after a rename.
    if (byName && adoptUuid && !incoming.uuid.isEmpty() &&
        !run(q, sql::kRelayUuid, {incoming.uuid, known->id}))
        return false;
    // Site, serial and notes are replaced as a set when the other side's are later: 11:00 there
    // wins over 10:00 here. Equal times count as not newer, so merging the same list twice leaves
    // the details alone.
    const bool newer =
        incoming.detailsChanged.isValid() &&
        (!known->detailsChanged.isValid() || incoming.detailsChanged > known->detailsChanged);
    if (newer && !run(q, sql::kMergeRelayDetails,
                      {incoming.site, incoming.serial, incoming.notes,
                       utcText(incoming.detailsChanged), known->id}))
        return false;
    // A name is taken when it was set later, or when this library has none; never from
    // another relay that holds it here.
    if (!incoming.name.isEmpty() && incoming.name != known->name &&
        (newer || known->name.isEmpty())) {
        const auto holder = relayNamed(incoming.name);
        if (!m_lastError.isEmpty())
            return false;
        // A name that another relay holds is passed over without failing the merge. This statement
        // takes no time: newer details were already dated above, and an older name filling a gap
        // must not make this relay look freshly edited.
        if (!holder && !run(q, sql::kRenameRelay, {incoming.name, known->id}))
            return false;
    }
    if (!updateIdentity(*known, incoming.identity))
        return false;
    // The connection is passed empty, as recordIn() does for snapshots from elsewhere, because it
    // would mean nothing on this computer.
    const QString seen = utcText(incoming.lastSeen);
    return !incoming.lastSeen.isValid() ||
           run(q, sql::kRelaySeen, {seen, QString(), seen, seen, known->id});
}

// Clears the error fields first, so they speak for the latest statement only. Statements with
// values are then bound and run either through the query kept for the connection or through the
// caller's own, as the dialect asks; in both cases the caller reads the rows from `query`.
bool SqlStore::run(QSqlQuery& query, const QString& statement, const QVariantList& values) {
    m_lastError.clear();
    m_lastErrorCode.clear();
    m_lastBusy = false;
    // A statement without values runs as it is: PostgreSQL prepares only queries and writes,
    // not BEGIN, SET or CREATE.
    if (values.isEmpty())
        return finished(query, query.exec(statement));
    QSqlQuery* prepared = &query;
    if (m_dialect.keepPrepared) {
        // Prepared once per connection: each use is then one round trip to the server.
        auto found = m_prepared.find(statement);
        // A query is kept only once it has been prepared, so a failed prepare is tried afresh next
        // time. The statement text is the key, and close() empties the table because prepared
        // queries belong to their connection.
        if (found == m_prepared.end()) {
            QSqlQuery fresh(m_db);
            fresh.setForwardOnly(true);
            if (!fresh.prepare(statement))
                return finished(fresh, false);
            found = m_prepared.insert(statement, fresh);
        }
        prepared = &*found;
    } else if (!query.prepare(statement)) {
        return finished(query, false);
    }
    for (int i = 0; i < values.size(); ++i) {
        // An empty text is a text; only a value without a type stands for NULL.
        const QVariant& value = values[i];
        // Qt binds a null QString, such as the connection of a relay from elsewhere, as NULL; it
        // is replaced by an empty text here. The untyped values of nullableText() and nullableId()
        // pass through and do become NULL.
        const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
        prepared->bindValue(i, nullText ? QVariant(QStringLiteral("")) : value);
    }
    const bool ok = prepared->exec();
    // Copies of a QSqlQuery share one result, so the caller now reads the rows of the kept query.
    // Running the same statement again replaces them, so the rows must be read before that.
    if (prepared != &query)
        query = *prepared;
    return finished(query, ok);
}

// Stores the driver's words and its native code. Whether the failure means "busy" is judged by the
// dialect's list of codes, which lets bringUpToDate() tell a locked database from a damaged one.
bool SqlStore::finished(const QSqlQuery& query, bool ok) {
    if (!ok) {
        m_lastError = query.lastError().text();
        m_lastErrorCode = query.lastError().nativeErrorCode();
        m_lastBusy = m_dialect.busyCodes.contains(m_lastErrorCode);
        return false;
    }
    return true;
}

// For statements whose rows nobody reads; the query ends with the call, so no open read is left
// behind.
bool SqlStore::exec(const QString& statement) {
    QSqlQuery q(m_db);
    return run(q, statement);
}

} // namespace kx7::library
