/*
 * Turns journal entries and settings files into snapshot records and hands them to submit(), which
 * a derived class supplies. Results come back separately through noteRecorded(), which remembers
 * the relay of the latest usable one. Until that happens, the name lookups can answer only with
 * the name requested for the run or, for display, a text made from the connection.
 */
#include "recorder.h"

#include "settings/textutil.h"
#include "variants/variant.h"

namespace kx7::library {
namespace {

// A kind added to JournalEntry without a case here is recorded as a plain read.
SnapshotKind kindOf(JournalEntry::Kind kind) {
    switch (kind) {
    case JournalEntry::Kind::AsFound:
        return SnapshotKind::AsFound;
    case JournalEntry::Kind::AsLeft:
        return SnapshotKind::AsLeft;
    default:
        return SnapshotKind::Read;
    }
}

} // namespace

SnapshotRecord snapshotOf(const JournalEntry& entry, const Origin& origin, const QString& relayName,
                          const QByteArrayList& secrets) {
    SnapshotRecord s;
    // An entry without a valid time is stamped with the present; either way the record holds UTC.
    s.when = entry.when.isValid() ? entry.when.toUTC() : QDateTime::currentDateTimeUtc();
    s.kind = kindOf(entry.kind);
    s.relayName = relayName;
    if (entry.build)
        s.identity.build = entry.build->element5Keyword;
    s.identity.options = entry.options;
    s.identity.versionLine = entry.versionLine;
    s.connection = connectionText(entry.port, entry.device);
    s.lines = entry.lines;
    s.origin = origin;
    s.transferId = entry.transferId;
    s.outcome = entry.outcome;
    s.secrets = secrets;
    return s;
}

SnapshotRecord fileSnapshot(const QString& path, const QByteArray& bytes, const Variant& variant,
                            const Origin& origin) {
    SnapshotRecord s;
    s.when = QDateTime::currentDateTimeUtc();
    s.kind = SnapshotKind::File;
    s.identity.build = variant.element5Keyword; // the build its lines are read in
    s.lines = bytes;
    s.origin = origin;
    s.path = path;
    return s;
}

Recorded recordSnapshot(LibraryStore& store, const SnapshotRecord& snapshot) {
    Recorded recorded;
    recorded.result = store.record(snapshot);
    recorded.connection = snapshot.connection;
    // The names stay empty when recording fails, gives no relay id or the relay is not found;
    // noteRecorded() then ignores the result.
    if (recorded.result.ok && recorded.result.relayId != 0)
        if (const auto relay = store.relay(recorded.result.relayId)) {
            recorded.relayName = relay->name;
            recorded.relayDisplayName = relay->displayName();
        }
    return recorded;
}

RecordingJournal::RecordingJournal(Origin origin, std::function<QString()> code)
    : m_origin(std::move(origin)), m_code(std::move(code)) {}

void RecordingJournal::settingsTaken(const JournalEntry& entry) {
    QByteArrayList secrets;
    // Calling an empty std::function would throw, so a journal built without a code source skips
    // this. The code is asked for at each entry, as it may change during a run.
    if (m_code)
        if (const QString code = m_code(); !code.isEmpty())
            secrets << toRelayBytes(code);
    submit(snapshotOf(entry, m_origin, m_requested, secrets));
}

void RecordingJournal::recordFile(const QString& path, const QByteArray& bytes,
                                  const Variant& variant) {
    submit(fileSnapshot(path, bytes, variant, m_origin));
}

// The remembered name counts only for its own connection, and is returned even when empty, since
// that relay is then known to be unnamed. The empty check keeps a journal that has noted nothing
// from matching.
QString RecordingJournal::relayName(int port, const QString& device) const {
    if (!m_connection.isEmpty() && m_connection == connectionText(port, device))
        return m_name;
    return m_requested;
}

QString RecordingJournal::relayDisplayName(int port, const QString& device) const {
    const QString connection = connectionText(port, device);
    if (!m_connection.isEmpty() && m_connection == connection)
        return m_displayName;
    if (!m_requested.isEmpty())
        return m_requested;
    return unnamedRelayText(connection);
}

void RecordingJournal::noteRecorded(const Recorded& recorded) {
    // A failed result, or one without a relay, leaves the earlier memory as it was.
    if (!recorded.result.ok || recorded.relayDisplayName.isEmpty())
        return;
    // The relay named is not the one here: the rest of the run records under the one found.
    if (!recorded.result.notice.isEmpty())
        m_requested.clear();
    // These three describe one relay and change together; a result on another connection replaces
    // them, as only one is remembered.
    m_connection = recorded.connection;
    m_name = recorded.relayName;
    m_displayName = recorded.relayDisplayName;
}

} // namespace kx7::library
