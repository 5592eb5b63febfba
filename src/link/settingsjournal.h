#pragma once

// What the relay dialogue tells a settings journal (the settings library, in the programs and
// kx7): every whole settings reply taken, the as-found set before each send pass and what the
// pass left, each with the transfer it belongs to. Widget-free and storage-free: the journal
// decides where the sets go. A journal never holds up the dialogue.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kx7 {

struct Variant;

struct JournalEntry {
    enum class Kind { Read, AsFound, AsLeft };
    Kind kind = Kind::Read;
    QDateTime when;                 // UTC
    const Variant* build = nullptr; // the build the relay's element line named; nullptr unknown
    QString options;                // the relay's GETOPTIONS value as received
    QString versionLine;            // its V line
    int port = 0;
    QString device;
    QByteArray lines;   // a read: the reply as received; as-found and as-left: command lines
    QString transferId; // the send pass or verify it belongs to; empty for a plain read
    QString outcome;    // as-left: what the relay confirmed
};

class SettingsJournal {
public:
    virtual ~SettingsJournal() = default;

    virtual void settingsTaken(const JournalEntry& entry) = 0;

    // The name the user gave the relay last recorded on this connection; empty while unnamed
    // or not known.
    [[nodiscard]] virtual QString relayName(int port, const QString& device) const = 0;
    // The name, or "unnamed relay on Comm 1 (/dev/ttyUSB0)".
    [[nodiscard]] virtual QString relayDisplayName(int port, const QString& device) const = 0;
};

} // namespace kx7
