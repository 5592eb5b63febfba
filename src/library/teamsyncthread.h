#pragma once

// The team library's sync on a thread of its own, for a program that must never wait on the
// server (the window: the relay dialogue goes on while a sync connects, pushes and pulls). The
// thread holds its own SqliteStore of this computer's library. Requests are coalesced: one made
// while a sync runs makes exactly one more sync after it, however many were made.

#include "teamsync.h"

#include <QObject>
#include <memory>

class QThread;

namespace kx7::library {

class TeamSyncThread : public QObject {
    Q_OBJECT
public:
    // How long destruction waits for a running sync. A connect gives up after
    // ServerStore::kConnectSeconds; a sync still running past this bound is left to end on its
    // thread, which is then never joined (the program is closing): every batch is its own
    // transaction, so the server keeps whole batches only, and what was not marked shared here
    // is pushed again, and kept once, at the next sync.
    static constexpr int kStopWaitMs = (ServerStore::kConnectSeconds + 1) * 1000;

    // Syncs the library at `localPath` with `server` (an address as configured; not empty).
    TeamSyncThread(const QString& localPath, const QString& server, QObject* parent = nullptr);
    ~TeamSyncThread() override;
    TeamSyncThread(const TeamSyncThread&) = delete;
    TeamSyncThread& operator=(const TeamSyncThread&) = delete;

    [[nodiscard]] QString server() const { return m_server; }
    // Starts a sync, or, while one runs, makes one more run after it.
    void requestSync();
    [[nodiscard]] bool isSyncing() const { return m_running; }

signals:
    void syncStarted();
    // On the thread that made this object.
    void synced(const kx7::library::SyncResult& result);

private:
    struct Worker; // the thread's side: its store, and whether this object still waits for it

    void start();
    void finished(const SyncResult& result);

    QString m_server;
    // Both left, not deleted, when the thread outlasts kStopWaitMs.
    QThread* m_thread;
    QObject* m_context;               // lives on m_thread: the jobs run in its name
    std::shared_ptr<Worker> m_worker; // shared with the jobs queued to the thread
    bool m_running = false;
    bool m_again = false;
};

} // namespace kx7::library
