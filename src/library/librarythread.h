#pragma once

// The settings library on a thread of its own, for a program that must never wait on the
// database (the window: the relay dialogue goes on while a record is written). The thread holds
// its own SqliteStore; records are queued to it in order and each result comes back as a signal
// on the thread that made this object.

#include "recorder.h"

#include <QObject>
#include <QThread>
#include <memory>

namespace kx7::library {

class SqliteStore;

class LibraryThread : public QObject {
    Q_OBJECT
public:
    // Opens the library at `path` on the new thread.
    explicit LibraryThread(const QString& path, QObject* parent = nullptr);
    // Every record queued so far is written first.
    ~LibraryThread() override;
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    void record(const SnapshotRecord& snapshot);
    // Waits until everything queued so far has been written; false when `ms` passed first.
    bool flush(int ms);

signals:
    void opened();
    void openFailed(const QString& reason);
    void recorded(const kx7::library::Recorded& recorded);

private:
    // Runs `work` on the library's thread, after everything queued before it.
    template <typename Work> void onThread(Work work);

    QThread m_thread;
    QObject* m_context = nullptr;         // lives on m_thread
    std::unique_ptr<SqliteStore> m_store; // made, used and closed on m_thread only
};

} // namespace kx7::library
