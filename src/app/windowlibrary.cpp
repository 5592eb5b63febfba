/*
 * Connects the library thread and an optional team sync thread to the window. Results come back as
 * signals: took() handles each finished record, tookSync() each finished sync, and a stored record
 * starts the next sync. What the user should know goes through say(), which queues it while
 * messages are held.
 */
#include "windowlibrary.h"

#include "library/serverstore.h"
#include "settings/textutil.h"

#include <QFile>

namespace kx7 {
namespace {

const QString kTitle = QStringLiteral("Settings Library");

} // namespace

WindowLibrary::WindowLibrary(const Variant& variant, const QString& path,
                             std::function<QString()> code,
                             std::function<void(const QString&, const QString&)> tell,
                             QObject* parent)
    : QObject(parent), library::RecordingJournal(
                           library::localOrigin(variant.programName,
                                                QStringLiteral(KX7_PACKAGE_VERSION)),
                           std::move(code)),
      m_variant(variant), m_tell(std::move(tell)),
      m_thread(path.isEmpty() ? library::defaultLibraryPath() : path) {
    connect(&m_thread, &library::LibraryThread::openFailed, this, &WindowLibrary::unusable);
    connect(&m_thread, &library::LibraryThread::recorded, this, &WindowLibrary::took);
    // Without a configured server m_sync stays null, and the methods that use it test for that.
    if (const QString server = library::configuredServer(); !server.isEmpty()) {
        m_sync = std::make_unique<library::TeamSyncThread>(
            path.isEmpty() ? library::defaultLibraryPath() : path, server);
        connect(m_sync.get(), &library::TeamSyncThread::syncStarted, this,
                &WindowLibrary::syncStarted);
        connect(m_sync.get(), &library::TeamSyncThread::synced, this, &WindowLibrary::tookSync);
        // The first sync waits for the library: a new one is made by the opening.
        connect(&m_thread, &library::LibraryThread::opened, this, &WindowLibrary::syncNow);
    }
}

QString WindowLibrary::teamServer() const {
    return m_sync ? m_sync->server() : QString();
}

void WindowLibrary::syncNow() {
    if (m_sync)
        m_sync->requestSync();
}

void WindowLibrary::tookSync(const library::SyncResult& result) {
    m_lastSync = result;
    m_lastSyncTime = QDateTime::currentDateTimeUtc();
    // Only a change of fault is told: faults A, A, B give two messages. Success resets the memory,
    // so a later A is told again.
    if (result.ok())
        m_toldFault = library::ServerFault::None;
    else if (std::exchange(m_toldFault, result.fault) != result.fault)
        say(result.message);
    emit synced(result);
}

void WindowLibrary::say(const QString& text) {
    if (m_holding)
        m_held << text;
    else
        m_tell(kTitle, text);
}

// The flag is cleared first, so a message arriving while a box is open is shown directly. The list
// is swapped out, so the loop runs over its own copy and nothing is told twice.
void WindowLibrary::releaseMessages() {
    m_holding = false;
    for (const QString& text : std::exchange(m_held, {}))
        m_tell(kTitle, text);
}

void WindowLibrary::recordFile(const QString& path) {
    QFile file(path);
    // A file that cannot be read is left unrecorded without a message.
    if (file.open(QIODevice::ReadOnly))
        RecordingJournal::recordFile(path, file.readAll(), m_variant);
}

// The recorded signal goes out for failures too; libraryChanged and the sync follow only when
// something was stored.
void WindowLibrary::took(const library::Recorded& done) {
    noteRecorded(done);
    emit recorded(done);
    if (!done.result.ok) {
        unusable(done.result.error);
        return;
    }
    if (!done.result.notice.isEmpty())
        say(done.result.notice);
    if (done.result.stored) {
        emit libraryChanged();
        syncNow();
    }
}

void WindowLibrary::unusable(const QString& reason) {
    // Both a failed opening and a failed record lead here. The flag is never reset, so only the
    // first reason is told.
    if (std::exchange(m_unusable, true))
        return;
    say(QStringLiteral("The settings library cannot be used:\r\n") + reason +
        QStringLiteral("\r\nThe relay, files and as-found copies work as before; what is read, "
                       "sent or saved now may be missing from the library."));
}

} // namespace kx7
