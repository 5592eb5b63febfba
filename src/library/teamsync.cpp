/*
 * Runs one sync between an open local library and the server a configured or given address names,
 * and reports it in a SyncResult instead of throwing. syncLibrary() settles the address, opens the
 * server and hands both stores to a Sync, which pushes relays, then snapshots, then pulls in the
 * same order. Each step returns false once it has stored a fault and message in the shared result,
 * and that stops the steps behind it. Snapshots move in batches read by ascending id until a read
 * comes back empty.
 */
#include "teamsync.h"

namespace kx7::library {
namespace {

class Sync {
public:
    Sync(SqlStore& local, ServerStore& server, const ServerAddress& address,
         const SyncOptions& options, SyncResult& result)
        : m_local(local), m_server(server), m_address(address), m_options(options),
          m_result(result) {}

    void run() {
        // A user who may only read still gets the team's snapshots.
        const bool pushed = pushRelays() && pushSnapshots();
        // After a ReadOnly fault the pull still runs, but the fault stays in the result, so ok()
        // is false even when the pull succeeds. A later failure overwrites it.
        if (!pushed && m_result.fault != ServerFault::ReadOnly)
            return;
        if (m_options.direction == SyncDirection::PushAndPull && pullRelays())
            pullSnapshots();
    }

private:
    // A failure of the server ends the sync; one of this library (which the program reports
    // on its own) too.
    bool serverFailed(const QString& detail) {
        const ServerFault fault = m_server.failureFault();
        // A failure the server store cannot classify becomes Failed; passing None on would make
        // ok() true.
        fail(fault == ServerFault::None ? ServerFault::Failed : fault, detail);
        return false;
    }
    bool localFailed(const QString& detail) {
        fail(ServerFault::Failed,
             QStringLiteral("this computer's library: %1").arg(detail.trimmed()));
        return false;
    }
    void fail(ServerFault fault, const QString& detail) {
        m_result.fault = fault;
        m_result.message = serverFaultText(fault, m_address.url, detail);
    }

    bool pushRelays() {
        QString error;
        // Without adoptUuid the server keeps its own uuid for a relay matched by name;
        // pullRelays() passes true, so this library takes the server's.
        if (m_server.mergeRelays(m_local.relays(), false, &error) < 0)
            return serverFailed(error);
        return true;
    }

    bool pushSnapshots() {
        qint64 after = 0;
        for (;;) {
            const auto batch = m_local.snapshotsAfter(after, m_options.pushBatch, true);
            // An empty batch means either the end or a failed read, and only lastError() tells
            // them apart.
            if (batch.empty())
                return m_local.lastError().isEmpty() || localFailed(m_local.lastError());
            std::vector<SnapshotRecord> records;
            QStringList uuids;
            for (const SharedSnapshot& shared : batch) {
                records.push_back(sharedRecord(shared));
                uuids << shared.row.uuid;
            }
            QString error;
            int stored = 0;
            // `stored` leaves out snapshots the server already had, so a batch of 500 with 20
            // known there adds 480 to `pushed`.
            if (!m_server.recordAll(records, &error, {}, 0, &stored))
                return serverFailed(error);
            // Marked only once the server committed: a batch lost on the way is pushed again
            // and kept there once.
            if (!m_local.markShared(uuids, &error))
                return localFailed(error);
            m_result.pushed += stored;
            // With 1200 unshared snapshots and a batch of 500, the reads give 500, 500, 200 and
            // then none, which ends the loop.
            after = batch.back().row.id;
        }
    }

    bool pullRelays() {
        const std::vector<RelayRow> relays = m_server.relays();
        if (!m_server.lastError().isEmpty())
            return serverFailed(m_server.lastError());
        QString error;
        const int added = m_local.mergeRelays(relays, true, &error);
        if (added < 0)
            return localFailed(error);
        m_result.relaysPulled = added;
        return true;
    }

    bool pullSnapshots() {
        const QString key = m_address.key();
        qint64 after = m_local.pulledUpTo(key);
        if (after < 0)
            return localFailed(m_local.lastError());
        for (;;) {
            const auto batch = m_server.snapshotsAfter(after, m_options.pullBatch, false);
            if (batch.empty())
                return m_server.lastError().isEmpty() || serverFailed(m_server.lastError());
            std::vector<SnapshotRecord> records;
            records.reserve(batch.size());
            for (const SharedSnapshot& shared : batch)
                records.push_back(sharedRecord(shared));
            QString error;
            int stored = 0;
            // Taken before recordAll() so that the new position commits with its rows; if a later
            // batch fails, the next sync resumes after the last one stored.
            after = batch.back().row.id;
            if (!m_local.recordAll(records, &error, key, after, &stored))
                return localFailed(error);
            m_result.pulled += stored;
        }
    }

    SqlStore& m_local;
    ServerStore& m_server;
    const ServerAddress& m_address;
    const SyncOptions& m_options;
    SyncResult& m_result;
};

} // namespace

SyncResult syncLibrary(SqlStore& local, const QString& url, const SyncOptions& options) {
    SyncResult result;
    result.server = url.isEmpty() ? configuredServer() : url;
    // With no server configured, `unshared` keeps its -1, as nothing is counted.
    if (result.server.isEmpty())
        return result;
    QString error;
    const auto address = parseServerAddress(result.server, &error);
    if (!address) {
        // Shown without the password it may wrongly hold.
        result.server = addressWithoutPassword(result.server);
        result.fault = ServerFault::BadAddress;
        result.message = serverFaultText(result.fault, result.server, error);
    } else {
        result.server = address->url;
        ServerStore server;
        const ServerOpenResult opened = server.open(*address);
        // A server that answered but refused the open still counts as reached.
        result.reached = opened.ok || (opened.fault != ServerFault::Unreachable &&
                                       opened.fault != ServerFault::NoDriver);
        if (!opened.ok) {
            result.fault = opened.fault;
            result.message = serverFaultText(opened.fault, address->url, opened.detail);
        } else {
            Sync(local, server, *address, options, result).run();
        }
    }
    // Counted after failures too, so the caller learns what still waits to be pushed.
    result.unshared = local.unsharedCount();
    return result;
}

} // namespace kx7::library
