#include "librarysql.h"

#include <QRegularExpression>

namespace kx7::library {

const Dialect& sqliteDialect() {
    // WAL lets readers go on while one process writes; the busy time-out makes a writer wait
    // for another's short transaction instead of failing with "database is locked". IMMEDIATE
    // takes the write lock at the start, so two writers never deadlock upgrading a read.
    static const Dialect dialect{
        QStringLiteral("INTEGER PRIMARY KEY"),
        QStringLiteral("BLOB"),
        {QStringLiteral("BEGIN IMMEDIATE")},
        QStringLiteral("lower(hex(randomblob(16)))"),
        {QStringLiteral("PRAGMA busy_timeout = 5000"), QStringLiteral("PRAGMA foreign_keys = ON")},
        {QStringLiteral("PRAGMA journal_mode = WAL")},
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"),
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                       "AND name = 'schema_version'"),
        QStringLiteral("PRAGMA integrity_check"),
        {QStringLiteral("5"), QStringLiteral("6")}, // SQLITE_BUSY, SQLITE_LOCKED
        {},
        false,
    };
    return dialect;
}

static QStringList migrationStatements(const Dialect& dialect, int from);

const Dialect& postgresDialect() {
    // Writers take one advisory lock for their whole transaction: the team's programs then
    // write one at a time, so two of them never both create a relay of one name, and snapshot
    // ids are committed in the order they were given (a pull that reads up to an id misses
    // nothing that commits later). Readers never wait on it. The time-outs keep a program from
    // waiting forever on a lock or a server that stopped answering.
    static const Dialect dialect{
        QStringLiteral("BIGSERIAL PRIMARY KEY"),
        QStringLiteral("BYTEA"),
        {QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock(725720231)")},
        QStringLiteral("md5(random()::text || clock_timestamp()::text)"),
        {QStringLiteral("SET statement_timeout = 60000"),
         QStringLiteral("SET lock_timeout = 30000"),
         QStringLiteral("SET client_min_messages = warning")},
        {},
        QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                       "WHERE table_schema = current_schema()"),
        QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                       "WHERE table_schema = current_schema() AND table_name = 'schema_version'"),
        // Every snapshot's text is there; the server checks its own pages itself.
        QStringLiteral("SELECT CASE WHEN COUNT(*) = 0 THEN 'ok' ELSE COUNT(*) || ' snapshots "
                       "without their text' END FROM snapshots s "
                       "LEFT JOIN contents c ON c.sha256 = s.sha256 WHERE c.sha256 IS NULL"),
        {QStringLiteral("40P01"), QStringLiteral("55P03")}, // deadlock, lock not available
        // PostgreSQL holds VARCHAR(n) to its length, which SQLite never did: a long outcome or
        // path that this computer kept must never make the server refuse the snapshot.
        QStringLiteral("TEXT"),
        // The driver fetches a whole result at once, so a kept statement holds nothing open on
        // the server; SQLite's would hold a read open, which is why it does not keep them.
        true,
    };
    return dialect;
}

QStringList migrationStep(const Dialect& dialect, int from) {
    QStringList statements = migrationStatements(dialect, from);
    if (!dialect.textType.isEmpty())
        statements.replaceInStrings(QRegularExpression(QStringLiteral("\\bVARCHAR\\(\\d+\\)")),
                                    dialect.textType);
    return statements;
}

static QStringList migrationStatements(const Dialect& dialect, int from) {
    switch (from) {
    case 0:
        return {
            QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
            QStringLiteral("CREATE TABLE relays (id %1, name VARCHAR(200) UNIQUE, "
                           "site VARCHAR(200) NOT NULL, serial VARCHAR(100) NOT NULL, "
                           "notes VARCHAR(4000) NOT NULL, build VARCHAR(8) NOT NULL, "
                           "options VARCHAR(32) NOT NULL, version_line VARCHAR(200) NOT NULL, "
                           "last_connection VARCHAR(300) NOT NULL, "
                           "created_utc VARCHAR(24) NOT NULL, last_seen_utc VARCHAR(24) NOT NULL)")
                .arg(dialect.idColumn),
            QStringLiteral("CREATE INDEX relays_connection ON relays (last_connection, "
                           "last_seen_utc)"),
            QStringLiteral("CREATE TABLE contents (sha256 CHAR(64) PRIMARY KEY, "
                           "lines %1 NOT NULL, size INTEGER NOT NULL)")
                .arg(dialect.blobType),
            QStringLiteral(
                "CREATE TABLE snapshots (id %1, relay_id INTEGER REFERENCES relays (id), "
                "kind VARCHAR(16) NOT NULL, build VARCHAR(8) NOT NULL, "
                "sha256 CHAR(64) NOT NULL REFERENCES contents (sha256), "
                "taken_utc VARCHAR(24) NOT NULL, last_seen_utc VARCHAR(24) NOT NULL, "
                "os_user VARCHAR(100) NOT NULL, host VARCHAR(200) NOT NULL, "
                "program VARCHAR(100) NOT NULL, program_version VARCHAR(50) NOT NULL, "
                "connection VARCHAR(300) NOT NULL, path VARCHAR(4000) NOT NULL, "
                "transfer_id VARCHAR(100) NOT NULL, outcome VARCHAR(400) NOT NULL)")
                .arg(dialect.idColumn),
            QStringLiteral("CREATE INDEX snapshots_relay ON snapshots (relay_id, id)"),
            QStringLiteral("CREATE TABLE changes (id %1, "
                           "relay_id INTEGER NOT NULL REFERENCES relays (id), "
                           "snapshot_id INTEGER NOT NULL REFERENCES snapshots (id), "
                           "previous_id INTEGER NOT NULL REFERENCES snapshots (id), "
                           "taken_utc VARCHAR(24) NOT NULL, element INTEGER NOT NULL, "
                           "control VARCHAR(40) NOT NULL, field_name VARCHAR(100) NOT NULL, "
                           "old_value VARCHAR(100) NOT NULL, new_value VARCHAR(100) NOT NULL, "
                           "outside_tool INTEGER NOT NULL)")
                .arg(dialect.idColumn),
            QStringLiteral("CREATE INDEX changes_relay ON changes (relay_id, snapshot_id)"),
            // The relays list counts each relay's changes and finds its last from this alone.
            QStringLiteral("CREATE INDEX changes_time ON changes (relay_id, taken_utc)"),
            QStringLiteral(
                "CREATE INDEX changes_field ON changes (relay_id, control, snapshot_id)"),
        };
    case 1:
        // The transfer record's lines, each kept byte for byte once (by its own SHA-256), with
        // its fields taken apart; an import finds a file it already holds by path and text.
        return {
            QStringLiteral(
                "CREATE TABLE transfers (id %1, relay_id INTEGER REFERENCES relays (id), "
                "line %2 NOT NULL, line_sha256 CHAR(64) NOT NULL UNIQUE, "
                "time_utc VARCHAR(24) NOT NULL, program VARCHAR(100) NOT NULL, "
                "port INTEGER NOT NULL, device VARCHAR(300) NOT NULL, "
                "command VARCHAR(100) NOT NULL, sent VARCHAR(1000) NOT NULL, "
                "confirmed VARCHAR(1000) NOT NULL, verify VARCHAR(4000) NOT NULL, "
                "sha256 VARCHAR(64) NOT NULL, imported_utc VARCHAR(24) NOT NULL)")
                .arg(dialect.idColumn, dialect.blobType),
            QStringLiteral("CREATE INDEX transfers_time ON transfers (time_utc)"),
            QStringLiteral("CREATE INDEX snapshots_path ON snapshots (path, sha256)"),
        };
    case 2:
        // One id per snapshot and per relay, made where it was first recorded, so that the same
        // snapshot or relay is found again in every library of the team; and what has reached
        // the team server.
        return {
            QStringLiteral("ALTER TABLE relays ADD COLUMN uuid VARCHAR(40)"),
            QStringLiteral("UPDATE relays SET uuid = %1").arg(dialect.randomId),
            QStringLiteral("CREATE UNIQUE INDEX relays_uuid ON relays (uuid)"),
            QStringLiteral(
                "ALTER TABLE relays ADD COLUMN details_utc VARCHAR(24) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE snapshots ADD COLUMN uuid VARCHAR(40)"),
            QStringLiteral("UPDATE snapshots SET uuid = %1").arg(dialect.randomId),
            QStringLiteral("CREATE UNIQUE INDEX snapshots_uuid ON snapshots (uuid)"),
            QStringLiteral("ALTER TABLE snapshots ADD COLUMN shared_utc VARCHAR(24)"),
            QStringLiteral("CREATE INDEX snapshots_shared ON snapshots (shared_utc, id)"),
            // A relay's snapshots by time: its latest, and a shared one's neighbours.
            QStringLiteral("CREATE INDEX snapshots_time ON snapshots (relay_id, taken_utc)"),
            // How far this library has pulled from each server, by the server's snapshot id.
            QStringLiteral("CREATE TABLE sync_state (server VARCHAR(400) PRIMARY KEY, "
                           "pulled_id BIGINT NOT NULL, synced_utc VARCHAR(24) NOT NULL)"),
        };
    default:
        return {};
    }
}

namespace sql {

const QString kReadVersion = QStringLiteral("SELECT MAX(version) FROM schema_version");
const QString kWriteVersion = QStringLiteral("UPDATE schema_version SET version = ?");

const QString kFindContent = QStringLiteral("SELECT COUNT(*) FROM contents WHERE sha256 = ?");
const QString kInsertContent =
    QStringLiteral("INSERT INTO contents (sha256, lines, size) VALUES (?, ?, ?)");

const QString kRelayColumns =
    QStringLiteral("r.id, r.name, r.site, r.serial, r.notes, r.build, r.options, r.version_line, "
                   "r.last_connection, r.created_utc, r.last_seen_utc, r.uuid, r.details_utc");
const QString kRelayById =
    QStringLiteral("SELECT %1 FROM relays r WHERE r.id = ?").arg(kRelayColumns);
const QString kRelayByName =
    QStringLiteral("SELECT %1 FROM relays r WHERE r.name = ?").arg(kRelayColumns);
const QString kRelayOnConnection =
    QStringLiteral("SELECT %1 FROM relays r WHERE r.last_connection = ? "
                   "ORDER BY r.last_seen_utc DESC, r.id DESC")
        .arg(kRelayColumns);
const QString kInsertRelay =
    QStringLiteral("INSERT INTO relays (name, site, serial, notes, build, options, version_line, "
                   "last_connection, created_utc, last_seen_utc, uuid, details_utc) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kRelaySeen =
    QStringLiteral("UPDATE relays SET last_connection = CASE WHEN last_seen_utc <= ? "
                   "THEN COALESCE(NULLIF(?, ''), last_connection) ELSE last_connection END, "
                   "last_seen_utc = CASE WHEN last_seen_utc < ? THEN ? ELSE last_seen_utc END "
                   "WHERE id = ?");
const QString kRelayIdentity =
    QStringLiteral("UPDATE relays SET build = ?, options = ?, version_line = ? WHERE id = ?");
const QString kRenameRelay = QStringLiteral("UPDATE relays SET name = ? WHERE id = ?");
const QString kRelayByUuid =
    QStringLiteral("SELECT %1 FROM relays r WHERE r.uuid = ?").arg(kRelayColumns);
const QString kRelayUuid = QStringLiteral("UPDATE relays SET uuid = ? WHERE id = ?");
const QString kMergeRelayDetails = QStringLiteral(
    "UPDATE relays SET site = ?, serial = ?, notes = ?, details_utc = ? WHERE id = ?");
const QString kRelayNameDetails =
    QStringLiteral("UPDATE relays SET name = ?, details_utc = ? WHERE id = ?");
const QString kRelayList =
    QStringLiteral("SELECT %1, "
                   "(SELECT COUNT(*) FROM changes c WHERE c.relay_id = r.id), "
                   "(SELECT MAX(c.taken_utc) FROM changes c WHERE c.relay_id = r.id) "
                   "FROM relays r ORDER BY r.id")
        .arg(kRelayColumns);

const QString kSnapshotColumns =
    QStringLiteral("s.id, s.relay_id, s.kind, s.build, s.sha256, s.taken_utc, s.last_seen_utc, "
                   "s.os_user, s.host, s.program, s.program_version, s.connection, s.path, "
                   "s.transfer_id, s.outcome, s.uuid, s.shared_utc");
const QString kLatestSnapshot =
    QStringLiteral("SELECT s.id, s.sha256, s.build, s.uuid FROM snapshots s WHERE s.relay_id = ? "
                   "ORDER BY s.taken_utc DESC, s.id DESC LIMIT 1");
const QString kPreviousRelaySnapshot =
    QStringLiteral("SELECT s.id, c.lines, s.build FROM snapshots s "
                   "JOIN contents c ON c.sha256 = s.sha256 "
                   "WHERE s.relay_id = ? AND s.id <> ? AND s.kind <> 'file' "
                   "ORDER BY s.taken_utc DESC, s.id DESC LIMIT 1");
const QString kSnapshotById =
    QStringLiteral("SELECT %1, c.lines FROM snapshots s JOIN contents c ON c.sha256 = s.sha256 "
                   "WHERE s.id = ?")
        .arg(kSnapshotColumns);
const QString kLaterRelaySnapshot =
    QStringLiteral("SELECT COUNT(*) FROM snapshots s WHERE s.relay_id = ? AND s.id <> ? "
                   "AND s.kind <> 'file' AND s.taken_utc > ?");
// Only forward: a read taken a moment before the snapshot was stored must not move it back.
const QString kSnapshotSeen = QStringLiteral(
    "UPDATE snapshots SET last_seen_utc = CASE WHEN last_seen_utc < ? THEN ? ELSE last_seen_utc "
    "END WHERE id = ?");
const QString kInsertSnapshot = QStringLiteral(
    "INSERT INTO snapshots (relay_id, kind, build, sha256, taken_utc, last_seen_utc, os_user, "
    "host, program, program_version, connection, path, transfer_id, outcome, uuid, shared_utc) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kRelayHistory = QStringLiteral("SELECT %1 FROM snapshots s WHERE s.relay_id = ? "
                                             "ORDER BY s.taken_utc DESC, s.id DESC")
                                  .arg(kSnapshotColumns);
const QString kSnapshotCount = QStringLiteral("SELECT COUNT(*) FROM snapshots");
const QString kSnapshotWithPath =
    QStringLiteral("SELECT s.id FROM snapshots s WHERE s.path = ? AND s.sha256 = ? "
                   "ORDER BY s.id LIMIT 1");

const QString kSnapshotByUuid = QStringLiteral("SELECT s.id FROM snapshots s WHERE s.uuid = ?");
// A relay's settings snapshot next to another in time (ties by id): relay, id, time, time, id.
const QString kRelaySnapshotBefore =
    QStringLiteral("SELECT s.id, c.lines, s.build, s.kind, s.taken_utc FROM snapshots s "
                   "JOIN contents c ON c.sha256 = s.sha256 WHERE s.relay_id = ? AND s.id <> ? "
                   "AND s.kind <> 'file' AND (s.taken_utc < ? OR (s.taken_utc = ? AND s.id < ?)) "
                   "ORDER BY s.taken_utc DESC, s.id DESC LIMIT 1");
const QString kRelaySnapshotAfter =
    QStringLiteral("SELECT s.id, c.lines, s.build, s.kind, s.taken_utc FROM snapshots s "
                   "JOIN contents c ON c.sha256 = s.sha256 WHERE s.relay_id = ? AND s.id <> ? "
                   "AND s.kind <> 'file' AND (s.taken_utc > ? OR (s.taken_utc = ? AND s.id > ?)) "
                   "ORDER BY s.taken_utc, s.id LIMIT 1");
const QString kDeleteSnapshotChanges =
    QStringLiteral("DELETE FROM changes WHERE relay_id = ? AND snapshot_id = ?");
const QString kUnsharedCount =
    QStringLiteral("SELECT COUNT(*) FROM snapshots WHERE shared_utc IS NULL");
// What a sync hands to another library: the snapshot, its text and its relay.
QString sharedSnapshotsWhere(const char* condition) {
    return QStringLiteral("SELECT %1, c.lines, r.uuid, r.name, r.options, r.version_line "
                          "FROM snapshots s JOIN contents c ON c.sha256 = s.sha256 "
                          "LEFT JOIN relays r ON r.id = s.relay_id WHERE %2 "
                          "ORDER BY s.id LIMIT ?")
        .arg(kSnapshotColumns, QLatin1String(condition));
}
const QString kUnsharedSnapshots = sharedSnapshotsWhere("s.shared_utc IS NULL AND s.id > ?");
const QString kSnapshotsAfter = sharedSnapshotsWhere("s.id > ?");
const QString kMarkShared =
    QStringLiteral("UPDATE snapshots SET shared_utc = ? WHERE uuid = ? AND shared_utc IS NULL");
const QString kPulledUpTo = QStringLiteral("SELECT pulled_id FROM sync_state WHERE server = ?");
const QString kInsertPulledUpTo =
    QStringLiteral("INSERT INTO sync_state (server, pulled_id, synced_utc) VALUES (?, ?, ?)");
const QString kUpdatePulledUpTo =
    QStringLiteral("UPDATE sync_state SET pulled_id = ?, synced_utc = ? WHERE server = ?");
const QString kMaxSnapshotId = QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM snapshots");

const QString kFindTransfer =
    QStringLiteral("SELECT COUNT(*) FROM transfers WHERE line_sha256 = ?");
const QString kInsertTransfer =
    QStringLiteral("INSERT INTO transfers (relay_id, line, line_sha256, time_utc, program, port, "
                   "device, command, sent, confirmed, verify, sha256, imported_utc) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kTransferCount = QStringLiteral("SELECT COUNT(*) FROM transfers");

const QString kInsertChange =
    QStringLiteral("INSERT INTO changes (relay_id, snapshot_id, previous_id, taken_utc, element, "
                   "control, field_name, old_value, new_value, outside_tool) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kChangeColumns =
    QStringLiteral("c.snapshot_id, c.previous_id, c.taken_utc, c.element, c.control, "
                   "c.field_name, c.old_value, c.new_value, c.outside_tool, s.os_user, "
                   "s.program, s.transfer_id");
// The journal rows that meet `condition`, newest snapshot first, fields in line order.
QString changesWhere(const char* condition) {
    return QStringLiteral("SELECT %1 FROM changes c JOIN snapshots s ON s.id = c.snapshot_id "
                          "WHERE %2 ORDER BY c.taken_utc DESC, c.snapshot_id DESC, c.id")
        .arg(kChangeColumns, QLatin1String(condition));
}
const QString kRelayChanges = changesWhere("c.relay_id = ?");
const QString kFieldChanges = changesWhere("c.relay_id = ? AND c.control = ?");
const QString kSnapshotChanges = changesWhere("c.snapshot_id = ?");

} // namespace sql
} // namespace kx7::library
