#pragma once

// What the library window shows, worked out without widgets: the cells of its tables (relays,
// a relay's history, a field's history), the fields a build can be asked about, and a snapshot
// turned into a settings file of its build. Every text here is shown as plain text.

#include "librarystore.h"
#include "teamsync.h"
#include "variants/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kx7::library {

// A time as the window shows it, in local time: "2026-03-14 09:26:53"; empty when invalid.
[[nodiscard]] QString localTimeText(const QDateTime& when);

// One table: its headings and the cells of a row, from one column table each.
[[nodiscard]] QStringList relayHeadings();
[[nodiscard]] QStringList relayCells(const RelayRow& relay);

// A snapshot's changes: its journal rows, the ones made outside this tool marked.
[[nodiscard]] QString snapshotChangesText(const std::vector<ChangeRow>& changes);
[[nodiscard]] QStringList historyHeadings();
// With a `team` server, a snapshot not yet on it is marked "not yet shared".
[[nodiscard]] QStringList historyCells(const SnapshotRow& snapshot,
                                       const std::vector<ChangeRow>& changes, bool team);
// The history's columns of a snapshot's changes and of who recorded it where ("alice@laptop-a").
constexpr int kHistoryChangesColumn = 6;
constexpr int kHistoryRecordedColumn = 7;

// The team server's lines: "Reachable at the last sync, 2026-03-14 09:26:53: 2 snapshots shared,
// 1 received." or "Not reachable at the last sync, ...: <what failed>"; "Snapshots not yet
// shared: 3".
[[nodiscard]] QString syncStatusText(const SyncResult& result, const QDateTime& when);
[[nodiscard]] QString unsharedText(qint64 count);
// A relay's journal (newest first, as changes() gives it) sorted under its snapshots.
[[nodiscard]] std::vector<std::vector<ChangeRow>>
changesBySnapshot(const std::vector<SnapshotRow>& history, const std::vector<ChangeRow>& journal);

// "Snapshot 17, read of 2026-03-14 09:26:53": a snapshot named where it is compared.
[[nodiscard]] QString snapshotTitle(const SnapshotRow& snapshot);

[[nodiscard]] QStringList fieldHistoryHeadings();
[[nodiscard]] QStringList fieldHistoryCells(const ChangeRow& change);

// The fields of a build as the editor names them, in line order; empty for an unknown build.
struct FieldChoice {
    QString control; // "txtOVTripLevel"
    QString name;    // "Over Voltage Trip Level"
};
[[nodiscard]] std::vector<FieldChoice> buildFields(const QString& build);

// The snapshot as a settings file of its build: the lines of elements 0 to 11 it holds, in
// their order, blanks trimmed, each ending in CR LF. Empty for an unknown build or no lines.
[[nodiscard]] std::optional<QByteArray> snapshotFileBytes(const QString& build,
                                                          const QByteArray& lines);

// Why a snapshot of `build` cannot go into the editor of `editor`: "This snapshot belongs to
// Kx7tln32 (NGF build): open it there." Empty when it can.
[[nodiscard]] QString otherBuildReason(const QString& build, const Variant& editor);

// Where an export of a snapshot of `variant` goes: a name without an extension gets the build's
// own; a name with the other build's extension is refused (`error` says why).
struct ExportTarget {
    QString path;
    QString error;
};
[[nodiscard]] ExportTarget exportTarget(const Variant& variant, const QString& chosen);

} // namespace kx7::library
