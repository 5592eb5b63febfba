#pragma once

// The settings library in any SQL database Qt can open, through one Dialect and the statements
// of librarysql.h. Each store holds its own connection (its own connection name), so threads
// and processes never share one. SqliteStore and ServerStore open it; everything after the
// open is here, the same for both.

#include "librarysql.h"
#include "librarystore.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace kx7::library {

// A snapshot as a sync hands it from one library to another.
struct SharedSnapshot {
    SnapshotRow row; // with its lines
    QString relayUuid;
    QString relayName;
    RelayIdentity identity; // the relay's, with the snapshot's build
};

// The record that keeps `shared` in another library under the same ids.
[[nodiscard]] SnapshotRecord sharedRecord(const SharedSnapshot& shared);

class SqlStore : public LibraryStore {
public:
    ~SqlStore() override;
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    void close();

    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] int schemaVersion() override;
    [[nodiscard]] QString integrityCheck() override;

    RecordResult record(const SnapshotRecord& snapshot) override;

    [[nodiscard]] std::vector<RelayRow> relays() override;
    [[nodiscard]] std::optional<RelayRow> relay(qint64 id) override;
    [[nodiscard]] std::optional<RelayRow> relayNamed(const QString& name) override;
    [[nodiscard]] std::optional<RelayRow> relayOn(const QString& connection) override;
    bool nameRelay(qint64 id, const QString& name, QString* error) override;
    bool setRelayDetails(qint64 id, const RelayDetails& details, QString* error) override;

    [[nodiscard]] std::vector<SnapshotRow> history(qint64 relayId) override;
    [[nodiscard]] std::optional<SnapshotRow> snapshot(qint64 id) override;
    [[nodiscard]] std::vector<ChangeRow> changes(qint64 relayId,
                                                 const QString& control = {}) override;
    [[nodiscard]] std::vector<ChangeRow> snapshotChanges(qint64 snapshotId) override;
    [[nodiscard]] qint64 snapshotCount() override;
    [[nodiscard]] qint64 unsharedCount() override;
    [[nodiscard]] qint64 snapshotWithPath(const QString& path, const QString& sha256) override;
    Imported importTransfer(const TransferLine& line, QString* error) override;
    [[nodiscard]] qint64 transferCount() override;

    // What a sync needs.
    [[nodiscard]] std::optional<RelayRow> relayWithUuid(const QString& uuid);
    // Snapshots after the id `after`, oldest id first, at most `limit`; only those not yet on
    // the team server when `unsharedOnly`. Empty with lastError() set when the read failed.
    [[nodiscard]] std::vector<SharedSnapshot> snapshotsAfter(qint64 after, int limit,
                                                             bool unsharedOnly);
    // Records every snapshot in one transaction: all of them or, on failure, none. With a
    // `server`, how far this library has pulled from it moves to `pulledId` in the same
    // transaction.
    // `stored` (when given) counts the snapshots that were new here.
    bool recordAll(const std::vector<SnapshotRecord>& snapshots, QString* error,
                   const QString& server = {}, qint64 pulledId = 0, int* stored = nullptr);
    bool markShared(const QStringList& uuids, QString* error);
    // How far this library has pulled from `server` (0: not yet); -1 when it cannot be read.
    [[nodiscard]] qint64 pulledUpTo(const QString& server);
    [[nodiscard]] qint64 lastSnapshotId();

    struct MergedRelay {
        qint64 id = 0;
        QString uuid;
    };
    // Takes another library's relays in, in one transaction: each found by its uuid, else by
    // its name, else added. A name, site, serial and notes are taken when they were set later
    // than this library's (a name only when no other relay here holds it). With `adoptUuid`,
    // a relay found by name takes the other's uuid. Returns how many were added; -1 on
    // failure, with nothing changed.
    int mergeRelays(const std::vector<RelayRow>& incoming, bool adoptUuid, QString* error);

    [[nodiscard]] QString lastError() const { return m_lastError; }
    // The driver's code of the last failure (SQLSTATE for PostgreSQL).
    [[nodiscard]] QString lastErrorCode() const { return m_lastErrorCode; }

protected:
    explicit SqlStore(const Dialect& dialect);

    // Adds this store's connection of `driver`; the caller sets it up and opens it.
    QSqlDatabase& addConnection(const QString& driver);
    // Runs the dialect's connection setup on the open connection.
    OpenResult setUpConnection();
    // Refuses a database that is not a library or is of a newer schema, untouched; else brings
    // an older schema up to date (a missing one: creates it). With `readOnly`, nothing is
    // written and a newer schema is accepted.
    OpenResult bringUpToDate(bool readOnly = false);
    // The schema the database holds when bringUpToDate() refused it as newer; 0 otherwise.
    [[nodiscard]] int newerSchema() const { return m_newerSchema; }
    // The one number a statement gives; -1 when it fails.
    qint64 countOf(const QString& statement, const QVariantList& values = {});

private:
    struct Resolved {
        qint64 relayId = 0;
        bool newRelay = false;
        QString notice;
        QString relayUuid;
    };

    bool beginWrite();
    void rollBack();
    bool migrate(int from, QString* error);
    bool recordIn(const SnapshotRecord& snapshot, RecordResult& result);
    std::optional<Resolved> resolveRelay(const SnapshotRecord& snapshot, const QString& now);
    std::optional<Resolved> resolveSharedRelay(const SnapshotRecord& snapshot, const QString& now);
    std::optional<MergedRelay> insertRelay(const SnapshotRecord& snapshot, const QString& name,
                                           const QString& now);
    std::optional<qint64> insertRelayRow(const RelayRow& row);
    bool updateIdentity(const RelayRow& relay, const RelayIdentity& said);
    bool mergeRelayIn(const RelayRow& incoming, bool adoptUuid, bool& added);
    bool storeContent(const QString& sha, const QByteArray& lines);
    struct Journaled {
        qint64 snapshotId = 0;
        QString build;
        QByteArray lines;
        SnapshotKind kind = SnapshotKind::Read;
        QString taken;
    };
    bool storeJournal(qint64 relayId, qint64 snapshotId, const SnapshotRecord& snapshot,
                      const QByteArray& lines, const QString& taken);
    bool storeSharedJournal(qint64 relayId, qint64 snapshotId, const SnapshotRecord& snapshot,
                            const QByteArray& lines, const QString& taken);
    bool insertChanges(qint64 relayId, const Journaled& snapshot, qint64 previousId,
                       const QByteArray& previous);
    std::optional<RelayRow> oneRelay(const QString& statement, const QVariantList& values);
    std::vector<ChangeRow> changeRows(const QString& statement, const QVariantList& values);
    bool importTransferIn(const TransferLine& line, Imported& imported);
    bool run(QSqlQuery& query, const QString& statement, const QVariantList& values = {});
    bool exec(const QString& statement);
    bool finished(const QSqlQuery& query, bool ok); // notes the failure of a statement run

    QHash<QString, QSqlQuery> m_prepared; // with Dialect::keepPrepared

    const Dialect& m_dialect;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_lastError;
    QString m_lastErrorCode;
    bool m_lastBusy = false; // the last failure was another connection's lock
    int m_newerSchema = 0;
};

} // namespace kx7::library
