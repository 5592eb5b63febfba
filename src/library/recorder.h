#pragma once

// What the relay dialogue and the programs' files leave in the settings library:
//
//   RelayLink / TransferTools --JournalEntry--> RecordingJournal --SnapshotRecord--> submit()
//     (kx7: the store at once; the window: the library thread) --Recorded--> noteRecorded()
//
// The journal remembers the relay each result named on its connection, so the as-found copy
// and the transfer record can name it too. The programming code goes along only as a secret
// the store leaves out.

#include "librarystore.h"
#include "link/settingsjournal.h"

#include <QByteArrayList>
#include <functional>

namespace kx7::library {

// A record's result and the relay it went to, as the relay list names it.
struct Recorded {
    RecordResult result;
    QString connection;
    QString relayName; // empty while unnamed
    QString relayDisplayName;
};

// The snapshot of a journal entry, recorded under `relayName` when given (else by connection).
[[nodiscard]] SnapshotRecord snapshotOf(const JournalEntry& entry, const Origin& origin,
                                        const QString& relayName, const QByteArrayList& secrets);
// A settings file opened or saved: kind "file" with its path, tied to no relay.
[[nodiscard]] SnapshotRecord fileSnapshot(const QString& path, const QByteArray& bytes,
                                          const Variant& variant, const Origin& origin);

// Records into `store` and looks up the relay the snapshot went to.
[[nodiscard]] Recorded recordSnapshot(LibraryStore& store, const SnapshotRecord& snapshot);

class RecordingJournal : public SettingsJournal {
public:
    // `code` gives the programming code of the moment (never stored).
    RecordingJournal(Origin origin, std::function<QString()> code);

    // The relay the user named for this run (kx7 --relay): records go under it.
    void setRelayName(const QString& name) { m_requested = name; }

    void settingsTaken(const JournalEntry& entry) override;
    [[nodiscard]] QString relayName(int port, const QString& device) const override;
    [[nodiscard]] QString relayDisplayName(int port, const QString& device) const override;

    void recordFile(const QString& path, const QByteArray& bytes, const Variant& variant);

    // A result that came back: the relay it names stands for its connection from now on.
    void noteRecorded(const Recorded& recorded);

protected:
    virtual void submit(const SnapshotRecord& snapshot) = 0;

private:
    Origin m_origin;
    std::function<QString()> m_code;
    QString m_requested;
    QString m_connection; // of the last relay recorded
    QString m_name;
    QString m_displayName;
};

} // namespace kx7::library
