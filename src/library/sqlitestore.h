#pragma once

// The settings library in one SQLite file through Qt's QSQLITE driver. Each store holds its own
// connection (its own connection name), so threads and processes never share one. A database
// this program cannot use is reported by open() and left exactly as it was.

#include "librarysql.h"
#include "librarystore.h"

#include <QSqlDatabase>

class QSqlQuery;

namespace kx7::library {

class SqliteStore final : public LibraryStore {
public:
    SqliteStore();
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Opens (creating when missing) the library at `path` and brings an older schema up to
    // date. Refuses, with the reason, a file that is not a library, is damaged, read-only, a
    // folder, or of a newer schema; such a file is never written.
    OpenResult open(const QString& path = defaultLibraryPath());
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
    [[nodiscard]] qint64 snapshotWithPath(const QString& path, const QString& sha256) override;
    Imported importTransfer(const TransferLine& line, QString* error) override;
    [[nodiscard]] qint64 transferCount() override;

private:
    struct Resolved {
        qint64 relayId = 0;
        bool newRelay = false;
        QString notice;
    };

    OpenResult openDatabase(const QString& path);
    OpenResult bringUpToDate();
    bool migrate(int from, QString* error);
    bool recordIn(const SnapshotRecord& snapshot, RecordResult& result);
    std::optional<Resolved> resolveRelay(const SnapshotRecord& snapshot, const QString& now);
    std::optional<qint64> insertRelay(const SnapshotRecord& snapshot, const QString& name,
                                      const QString& now);
    bool storeContent(const QString& sha, const QByteArray& lines);
    bool storeJournal(qint64 relayId, qint64 snapshotId, const SnapshotRecord& snapshot,
                      const QByteArray& lines, const QString& taken);
    std::optional<RelayRow> oneRelay(const QString& statement, const QVariantList& values);
    std::vector<ChangeRow> changeRows(const QString& statement, const QVariantList& values);
    bool importTransferIn(const TransferLine& line, Imported& imported);
    qint64 countOf(const QString& statement, const QVariantList& values = {});
    bool run(QSqlQuery& query, const QString& statement, const QVariantList& values = {});
    bool exec(const QString& statement);

    const Dialect& m_dialect;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_lastError;
    bool m_lastBusy = false; // the last failure was another connection's lock
};

} // namespace kx7::library
