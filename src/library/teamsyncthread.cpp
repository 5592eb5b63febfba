#include "teamsyncthread.h"

#include "sqlitestore.h"

#include <QMutex>
#include <QThread>

namespace kx7::library {

struct TeamSyncThread::Worker {
    QString path;
    std::unique_ptr<SqliteStore> store; // made, used and closed on the thread only
    QMutex mutex;                       // guards `owner` against the owner's destruction
    TeamSyncThread* owner = nullptr;    // null once the owner stopped waiting
};

TeamSyncThread::TeamSyncThread(const QString& localPath, const QString& server, QObject* parent)
    : QObject(parent), m_server(server), m_thread(new QThread), m_context(new QObject),
      m_worker(std::make_shared<Worker>()) {
    m_worker->path = localPath;
    m_worker->owner = this;
    m_thread->setObjectName(QStringLiteral("team library sync"));
    m_context->moveToThread(m_thread);
    m_thread->start();
}

TeamSyncThread::~TeamSyncThread() {
    {
        const QMutexLocker locked(&m_worker->mutex);
        m_worker->owner = nullptr; // no result comes back to this object any more
    }
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(
        m_context,
        [worker = m_worker, thread] {
            worker->store.reset();
            thread->quit();
        },
        Qt::QueuedConnection);
    if (!m_thread->wait(kStopWaitMs))
        return;       // the thread, its context and its worker are left to the end of the process
    delete m_context; // its thread has ended
    delete m_thread;
}

void TeamSyncThread::requestSync() {
    if (m_running) {
        m_again = true;
        return;
    }
    start();
}

void TeamSyncThread::start() {
    m_running = true;
    emit syncStarted();
    QMetaObject::invokeMethod(
        m_context,
        [worker = m_worker, server = m_server] {
            SyncResult result;
            if (!worker->store) {
                worker->store = std::make_unique<SqliteStore>();
                if (const OpenResult opened = worker->store->open(worker->path); !opened.ok) {
                    worker->store.reset(); // tried again at the next sync
                    result.server = server;
                    result.fault = ServerFault::Failed;
                    result.message =
                        QStringLiteral("This computer's settings library cannot be used: ") +
                        opened.reason;
                }
            }
            if (worker->store)
                result = syncLibrary(*worker->store, server);
            const QMutexLocker locked(&worker->mutex);
            if (TeamSyncThread* owner = worker->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, result] { owner->finished(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TeamSyncThread::finished(const SyncResult& result) {
    m_running = false;
    emit synced(result);
    if (std::exchange(m_again, false))
        start();
}

} // namespace kx7::library
