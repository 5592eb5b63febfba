#pragma once

// Every SQL text of the settings library, in one place. The statements use standard types and
// syntax so that another backend can take them; what differs between backends (the key column,
// the binary type, how a write transaction starts, the connection's own setup) is a Dialect.

#include <QString>
#include <QStringList>
#include <vector>

namespace kx7::library {

struct Dialect {
    QString idColumn;          // an integer key the database numbers itself
    QString blobType;          // bytes kept exactly
    QStringList beginWrite;    // starts a transaction that holds the write lock from its start
    QString randomId;          // an expression giving each row its own random text
    QStringList connectSetup;  // run once on every new connection; writes nothing
    QStringList writeSetup;    // run once the database is known to be ours; may write
    QString tableCount;        // how many tables the database holds
    QString versionTableCount; // 1 when the schema_version table exists
    QString integrityCheck;    // the database's own check: one row "ok" when sound
    QStringList busyCodes;     // the driver's error codes for a lock another connection holds
    QString textType;          // stands for every VARCHAR(n); empty: VARCHAR(n) as written
    bool keepPrepared = false; // statements stay prepared on the connection between uses
};

[[nodiscard]] const Dialect& sqliteDialect();
[[nodiscard]] const Dialect& postgresDialect();

// The schema version this program writes; a database of a higher version is never written.
constexpr int kSchemaVersion = 3;

// The statements that take a database from schema version `from` to `from` + 1 (from 0: an
// empty database to the first schema).
[[nodiscard]] QStringList migrationStep(const Dialect& dialect, int from);

namespace sql {

extern const QString kReadVersion;
extern const QString kWriteVersion;

extern const QString kFindContent;
extern const QString kInsertContent;

extern const QString kRelayColumns;
extern const QString kRelayById;
extern const QString kRelayByName;
extern const QString kRelayOnConnection;
extern const QString kInsertRelay;
extern const QString kRelaySeen;
extern const QString kRelayIdentity;
extern const QString kRenameRelay;
extern const QString kRelayList;
extern const QString kRelayByUuid;
extern const QString kRelayUuid;
extern const QString kMergeRelayDetails;
extern const QString kRelayNameDetails;

extern const QString kSnapshotColumns;
extern const QString kLatestSnapshot;
extern const QString kPreviousRelaySnapshot;
extern const QString kSnapshotById;
extern const QString kLaterRelaySnapshot;
extern const QString kSnapshotSeen;
extern const QString kInsertSnapshot;
extern const QString kRelayHistory;
extern const QString kSnapshotCount;
extern const QString kSnapshotWithPath;
extern const QString kSnapshotByUuid;
extern const QString kRelaySnapshotBefore;
extern const QString kRelaySnapshotAfter;
extern const QString kDeleteSnapshotChanges;
extern const QString kUnsharedCount;
extern const QString kUnsharedSnapshots;
extern const QString kSnapshotsAfter;
extern const QString kMarkShared;
extern const QString kPulledUpTo;
extern const QString kInsertPulledUpTo;
extern const QString kUpdatePulledUpTo;
extern const QString kMaxSnapshotId;

extern const QString kFindTransfer;
extern const QString kInsertTransfer;
extern const QString kTransferCount;

extern const QString kInsertChange;
extern const QString kChangeColumns;
extern const QString kRelayChanges;
extern const QString kFieldChanges;
extern const QString kSnapshotChanges;

} // namespace sql
} // namespace kx7::library
