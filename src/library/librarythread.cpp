/*
 * Runs a SqliteStore on a worker thread by posting each job to an object living there, so jobs run
 * one at a time in posting order. Results are posted back and emitted once the owner's event loop
 * runs.
 */
#include "librarythread.h"

#include "sqlitestore.h"

#include <QSemaphore>

#include <memory>

namespace kx7::library {

template <typename Work> void LibraryThread::onThread(Work work) {
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

LibraryThread::LibraryThread(const QString& path, QObject* parent) : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("settings library"));
    // Has no parent, since Qt refuses to move an object that has one.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    onThread([this, path] {
        m_store = std::make_unique<SqliteStore>();
        const OpenResult opened = m_store->open(path);
        QMetaObject::invokeMethod(
            this,
            [this, opened] {
                if (opened.ok)
                    emit this->opened();
                else
                    emit openFailed(opened.reason);
            },
            Qt::QueuedConnection);
    });
}

LibraryThread::~LibraryThread() {
    // Queued behind pending records, so quit() cannot overtake them, and the store closes on its
    // own thread.
    onThread([this] {
        m_store.reset();
        m_thread.quit();
    });
    m_thread.wait();
    delete m_context; // its thread has ended
}

void LibraryThread::record(const SnapshotRecord& snapshot) {
    onThread([this, snapshot] {
        const Recorded done = recordSnapshot(*m_store, snapshot);
        QMetaObject::invokeMethod(
            this, [this, done] { emit recorded(done); }, Qt::QueuedConnection);
    });
}

bool LibraryThread::flush(int ms) {
    // Shared with the job, which may release it after a timed-out caller has left.
    auto done = std::make_shared<QSemaphore>();
    onThread([done] { done->release(); });
    return done->tryAcquire(1, ms);
}

} // namespace kx7::library
