#pragma once

// The window's side of the settings library: the link's journal, files opened and saved, and
// what the user is told. Records go to the library's own thread, so the relay dialogue never
// waits on the database. A library that cannot be used is told once per run; a relay that is
// not the one last seen on its connection is told each time.
//
// With a team server configured, the library is synced with it off this thread: once the library
// has opened, after each record and on syncNow(). A sync's fault is told once; the same fault is
// told again only after a sync worked in between.

#include "library/librarythread.h"
#include "library/recorder.h"
#include "library/teamsyncthread.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace kx7 {

struct Variant;

class WindowLibrary : public QObject, public library::RecordingJournal {
    Q_OBJECT
public:
    // `tell` shows a box (title, plain text); `code` gives the programming code of the moment.
    // An empty `path` is defaultLibraryPath().
    WindowLibrary(const Variant& variant, const QString& path, std::function<QString()> code,
                  std::function<void(const QString&, const QString&)> tell,
                  QObject* parent = nullptr);

    void recordFile(const QString& path);
    // Waits until every record queued so far is written; false when `ms` passed first.
    bool flush(int ms) { return m_thread.flush(ms); }
    [[nodiscard]] bool usable() const { return !m_unusable; }

    // The team server as configured; empty: none, and nothing is synced.
    [[nodiscard]] QString teamServer() const;
    // Syncs with the team server now (after the one running, when one runs).
    void syncNow();
    [[nodiscard]] bool isSyncing() const { return m_sync && m_sync->isSyncing(); }
    // The last sync's result and when it ended.
    [[nodiscard]] const std::optional<library::SyncResult>& lastSync() const { return m_lastSync; }
    [[nodiscard]] QDateTime lastSyncTime() const { return m_lastSyncTime; }

    // Start-up holds what the library has to tell until the window stands: a box opened
    // inside the splash's wait would keep the window from showing until it is answered (at a
    // substation without network, at every start).
    void holdMessages() { m_holding = true; }
    void releaseMessages();

signals:
    // A snapshot was stored: a view of the library may refresh.
    void libraryChanged();
    // Every result, stored or not.
    void recorded(const kx7::library::Recorded& recorded);
    void syncStarted();
    void synced(const kx7::library::SyncResult& result);

protected:
    void submit(const library::SnapshotRecord& snapshot) override { m_thread.record(snapshot); }

private:
    void took(const library::Recorded& recorded);
    void unusable(const QString& reason);
    void tookSync(const library::SyncResult& result);
    void say(const QString& text);

    const Variant& m_variant;
    std::function<void(const QString&, const QString&)> m_tell;
    library::LibraryThread m_thread;
    bool m_unusable = false;
    std::unique_ptr<library::TeamSyncThread> m_sync; // none without a team server
    std::optional<library::SyncResult> m_lastSync;
    QDateTime m_lastSyncTime;
    library::ServerFault m_toldFault = library::ServerFault::None;
    bool m_holding = false;
    QStringList m_held;
};

} // namespace kx7
