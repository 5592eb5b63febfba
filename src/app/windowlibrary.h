#pragma once

// The window's side of the settings library: the link's journal, files opened and saved, and
// what the user is told. Records go to the library's own thread, so the relay dialogue never
// waits on the database. A library that cannot be used is told once per run; a relay that is
// not the one last seen on its connection is told each time.

#include "library/librarythread.h"
#include "library/recorder.h"

#include <QObject>
#include <functional>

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

signals:
    // A snapshot was stored: a view of the library may refresh.
    void libraryChanged();
    // Every result, stored or not.
    void recorded(const kx7::library::Recorded& recorded);

protected:
    void submit(const library::SnapshotRecord& snapshot) override { m_thread.record(snapshot); }

private:
    void took(const library::Recorded& recorded);
    void unusable(const QString& reason);

    const Variant& m_variant;
    std::function<void(const QString&, const QString&)> m_tell;
    library::LibraryThread m_thread;
    bool m_unusable = false;
};

} // namespace kx7
