#pragma once

// The settings library: every relay by name, every settings set that passed through the tool
// (a snapshot) and the changes between one relay's consecutive snapshots (the journal).
//
//   program --SnapshotRecord--> LibraryStore::record --> relay resolved (by name, or by the
//   connection with the build check) --> text stored once by its SHA-256 --> snapshot row -->
//   journal rows against the relay's previous relay snapshot
//
// The storage sits behind LibraryStore; SqlStore holds it for any SQL database, SqliteStore
// (one file per computer) and ServerStore (the team's PostgreSQL server) open one.

#include "settings/comparison.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kx7::library {

enum class SnapshotKind { Read, AsFound, AsLeft, File };

// "read", "as-found", "as-left", "file": the names stored and shown.
[[nodiscard]] QString kindName(SnapshotKind kind);
[[nodiscard]] std::optional<SnapshotKind> kindFromName(const QString& name);

// What the relay says of itself; all empty when not known (a file).
struct RelayIdentity {
    QString build;       // "OC" or "NGF", from the element line of its reply
    QString options;     // the options value as received
    QString versionLine; // entry V

    [[nodiscard]] bool isKnown() const { return !build.isEmpty(); }
    bool operator==(const RelayIdentity&) const = default;
};

// "Comm 1 (/dev/ttyUSB0)" for a serial port, the device itself for "tcp://HOST:PORT".
[[nodiscard]] QString connectionText(int port, const QString& device);

// "unnamed relay on Comm 1 (/dev/ttyUSB0)": a relay not yet named, by its connection.
[[nodiscard]] QString unnamedRelayText(const QString& connection);

// Who and what records: the operating-system user, the host, the program and its version.
struct Origin {
    QString user;
    QString host;
    QString program;
    QString programVersion;
};
// The user and host of this process, with the program given.
[[nodiscard]] Origin localOrigin(const QString& program, const QString& programVersion);

struct SnapshotRecord {
    QDateTime when; // taken as UTC
    SnapshotKind kind = SnapshotKind::Read;
    QString relayName; // record under this relay (created when new); empty: by the connection
    RelayIdentity identity;
    QString connection; // connectionText(); empty for a file not tied to a relay
    QByteArray lines;   // byte for byte as received or sent
    Origin origin;
    QString path;       // a file's path
    QString transferId; // the send pass or verify it belongs to
    QString outcome;    // the pass's outcome
    // Texts that must never be stored (the programming code): a line holding one, in any
    // letter case, is left out.
    QByteArrayList secrets;
    // Set for a snapshot made elsewhere (shared through the team library): stored once under
    // this id, never collapsed into an identical read, and tied to the relay of `relayUuid`
    // (else by `relayName`) instead of by the connection, which is another computer's. Empty:
    // a new snapshot, given a new id.
    QString uuid;
    QString relayUuid;
    bool shared = false; // already on the team server
};

struct RecordResult {
    bool ok = false;
    QString error; // why the record failed
    qint64 relayId = 0;
    qint64 snapshotId = 0; // the new snapshot, or the identical one seen again
    bool stored = false;   // false: an identical read, only its last-seen time moved
    bool newRelay = false;
    bool alreadyThere = false; // a snapshot of this uuid was already kept
    QString uuid;              // the snapshot's
    QString relayUuid;         // the relay's, as this library knows it
    // Set when the build check sent the snapshot to a new relay: "The relay on Comm 1
    // (/dev/ttyUSB0) reports a different build, options or version than Unit 3: recorded as
    // unnamed relay on Comm 1 (/dev/ttyUSB0)".
    QString notice;
};

struct RelayRow {
    qint64 id = 0;
    QString uuid; // the same relay in every library of the team
    QString name; // empty until the user names it
    QString site;
    QString serial;
    QString notes;
    RelayIdentity identity;
    QString lastConnection;
    QDateTime created;
    QDateTime lastSeen;
    QDateTime lastChange;     // invalid when nothing changed yet
    int changeCount = 0;      // fields changed over its history
    QDateTime detailsChanged; // name, site, serial or notes last set; invalid: never

    // The name, or "unnamed relay on Comm 1 (/dev/ttyUSB0)"; one another computer saw:
    // "unnamed relay 3f2a9c1e" (the start of its id).
    [[nodiscard]] QString displayName() const;
};

struct RelayDetails {
    QString site;
    QString serial;
    QString notes;
};

struct SnapshotRow {
    qint64 id = 0;
    QString uuid;
    qint64 relayId = 0; // 0: a file tied to no relay
    SnapshotKind kind = SnapshotKind::Read;
    QString build;
    QString sha256;
    QDateTime taken;
    QDateTime lastSeen;
    Origin origin;
    QString connection;
    QString path;
    QString transferId;
    QString outcome;
    QByteArray lines; // filled by snapshot(), empty in a history
    QDateTime shared; // when it reached the team server; invalid: not yet
};

struct ChangeRow {
    qint64 snapshotId = 0;
    qint64 previousId = 0;
    QDateTime when;
    int element = -1;
    QString control; // the field's key: "txtOVTripLevel"
    QString name;    // "Over Voltage Trip Level"
    QString from;    // as the editor shows it: "140 V"
    QString to;
    bool outsideTool = false; // first seen in a read that no transfer of this tool made
    QString user;
    QString program;
    QString transferId;
};

// "Over Voltage Trip Level 140 V → 150 V".
[[nodiscard]] QString changeText(const ChangeRow& change);
// "changed outside this tool", "transfer 17 (Send Changed Lines)" or "" as the source says.
[[nodiscard]] QString changeSourceText(const ChangeRow& change);

// One line of a program's transfers.log with its fields taken apart; `line` is kept byte for
// byte.
struct TransferLine {
    QByteArray line;
    QDateTime when;
    QString program;
    int port = 0;
    QString device;
    QString command;
    QString sent;      // the keywords sent: "UV OV" or "none"
    QString confirmed; // the keywords confirmed
    QString verify;
    QString sha256; // of the lines sent; "-" for none
};

enum class Imported { New, AlreadyThere, Failed };

struct OpenResult {
    bool ok = false;
    QString reason; // why the database cannot be used
};

class LibraryStore {
public:
    virtual ~LibraryStore() = default;

    [[nodiscard]] virtual bool isOpen() const = 0;
    [[nodiscard]] virtual int schemaVersion() = 0;
    // The database's own integrity check: "ok" or what it found.
    [[nodiscard]] virtual QString integrityCheck() = 0;

    // One snapshot in one short transaction; nothing of it is kept when it fails.
    virtual RecordResult record(const SnapshotRecord& snapshot) = 0;

    [[nodiscard]] virtual std::vector<RelayRow> relays() = 0;
    [[nodiscard]] virtual std::optional<RelayRow> relay(qint64 id) = 0;
    [[nodiscard]] virtual std::optional<RelayRow> relayNamed(const QString& name) = 0;
    // The relay last seen on a connection, as the build check finds it.
    [[nodiscard]] virtual std::optional<RelayRow> relayOn(const QString& connection) = 0;
    // False with `error` set when another relay holds the name.
    virtual bool nameRelay(qint64 id, const QString& name, QString* error) = 0;
    virtual bool setRelayDetails(qint64 id, const RelayDetails& details, QString* error) = 0;

    // Newest first, without their lines.
    [[nodiscard]] virtual std::vector<SnapshotRow> history(qint64 relayId) = 0;
    [[nodiscard]] virtual std::optional<SnapshotRow> snapshot(qint64 id) = 0;
    // The journal of a relay, newest first; `control` limits it to one field.
    [[nodiscard]] virtual std::vector<ChangeRow> changes(qint64 relayId,
                                                         const QString& control = {}) = 0;
    [[nodiscard]] virtual std::vector<ChangeRow> snapshotChanges(qint64 snapshotId) = 0;
    [[nodiscard]] virtual qint64 snapshotCount() = 0;
    // Snapshots not yet on the team server.
    [[nodiscard]] virtual qint64 unsharedCount() = 0;
    // The first snapshot of the file at `path` holding text of this SHA-256; 0 when none.
    [[nodiscard]] virtual qint64 snapshotWithPath(const QString& path, const QString& sha256) = 0;

    // Keeps a transfer record line once, tied to the relay last seen on its connection.
    virtual Imported importTransfer(const TransferLine& line, QString* error) = 0;
    [[nodiscard]] virtual qint64 transferCount() = 0;
};

// $XDG_DATA_HOME/kx7/library.sqlite (~/.local/share/kx7/... when unset or relative).
[[nodiscard]] QString defaultLibraryPath();

} // namespace kx7::library
