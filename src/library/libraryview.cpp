/*
 * Turns library rows into the texts of the tables, without keeping any state between calls. A
 * table is one array of columns, each pairing a heading with a function for its cell; headings and
 * cells are both built by walking that array, so they stay in step. Journal rows are grouped by
 * changesBySnapshot into the lists that historyCells takes with each snapshot. The remaining
 * functions word the sync status and prepare a snapshot for opening or export, giving a refusal as
 * text or as an empty result.
 */
#include "libraryview.h"

#include "journal.h"
#include "settings/settingsfile.h"
#include "settings/textutil.h"

#include <QFileInfo>
#include <QHash>

#include <array>

namespace kx7::library {
namespace {

// The cell is a plain function pointer, so its lambda can capture nothing: whatever a cell needs
// must be in the row itself, as the team flag is in HistoryRow.
template <typename Row> struct Column {
    const char* heading;
    QString (*cell)(const Row&);
};

template <typename Row, std::size_t N>
QStringList headingsOf(const std::array<Column<Row>, N>& columns) {
    QStringList headings;
    for (const Column<Row>& c : columns)
        headings << QString::fromLatin1(c.heading);
    return headings;
}

template <typename Row, std::size_t N>
QStringList cellsOf(const std::array<Column<Row>, N>& columns, const Row& row) {
    QStringList cells;
    for (const Column<Row>& c : columns)
        cells << c.cell(row);
    return cells;
}

// The count must equal the number of entries. A larger one still compiles, but the entries left
// over have a null cell pointer, which cellsOf would call; the same holds for the tables below.
const std::array<Column<RelayRow>, 7> kRelayColumns{{
    {"Name", [](const RelayRow& r) { return r.displayName(); }},
    {"Site", [](const RelayRow& r) { return r.site; }},
    {"Serial", [](const RelayRow& r) { return r.serial; }},
    {"Build", [](const RelayRow& r) { return r.identity.build; }},
    {"Last Seen", [](const RelayRow& r) { return localTimeText(r.lastSeen); }},
    {"Last Change", [](const RelayRow& r) { return localTimeText(r.lastChange); }},
    {"Changes", [](const RelayRow& r) { return QString::number(r.changeCount); }},
}};

// A history row is its snapshot with that snapshot's changes.
struct HistoryRow {
    // Both are references, so a HistoryRow must not outlive the arguments it is built from;
    // historyCells makes one as a temporary for a single cellsOf call.
    const SnapshotRow& snapshot;
    const std::vector<ChangeRow>& changes;
    bool team;
};

// With only the user or the host known, joining the two gives that one without a stray "@". User
// alice on host laptop-a, with the team flag set and no valid shared time, gives "alice@laptop-a,
// not yet shared".
QString recordedBy(const HistoryRow& h) {
    const Origin& origin = h.snapshot.origin;
    QString who = origin.user.isEmpty() || origin.host.isEmpty() ? origin.user + origin.host
                                                                 : origin.user + u'@' + origin.host;
    if (h.team && !h.snapshot.shared.isValid())
        who +=
            who.isEmpty() ? QStringLiteral("not yet shared") : QStringLiteral(", not yet shared");
    return who;
}

// The order is tied to the header: kHistoryChangesColumn is 6 and kHistoryRecordedColumn is 7,
// counted from 0, so a column inserted before "Changes" means changing both.
const std::array<Column<HistoryRow>, 8> kHistoryColumns{{
    {"Time", [](const HistoryRow& h) { return localTimeText(h.snapshot.taken); }},
    {"Kind", [](const HistoryRow& h) { return kindName(h.snapshot.kind); }},
    {"User", [](const HistoryRow& h) { return h.snapshot.origin.user; }},
    {"Host", [](const HistoryRow& h) { return h.snapshot.origin.host; }},
    {"Program", [](const HistoryRow& h) { return h.snapshot.origin.program; }},
    {"Outcome", [](const HistoryRow& h) { return h.snapshot.outcome; }},
    {"Changes", [](const HistoryRow& h) { return snapshotChangesText(h.changes); }},
    {"Recorded By", recordedBy},
}};

const std::array<Column<ChangeRow>, 5> kFieldHistoryColumns{{
    {"When", [](const ChangeRow& c) { return localTimeText(c.when); }},
    {"From", [](const ChangeRow& c) { return c.from; }},
    {"To", [](const ChangeRow& c) { return c.to; }},
    {"Who", [](const ChangeRow& c) { return c.user; }},
    {"Source",
     [](const ChangeRow& c) {
         // A change made outside the tool, or one with no program, shows its source alone;
         // otherwise the program comes first, followed by the source if there is one.
         const QString source = changeSourceText(c);
         return c.program.isEmpty() || c.outsideTool ? source
                : source.isEmpty()                   ? c.program
                                                     : c.program + QStringLiteral(", ") + source;
     }},
}};

} // namespace

QString localTimeText(const QDateTime& when) {
    if (!when.isValid())
        return {};
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList relayHeadings() {
    return headingsOf(kRelayColumns);
}

QStringList relayCells(const RelayRow& relay) {
    return cellsOf(kRelayColumns, relay);
}

QString snapshotChangesText(const std::vector<ChangeRow>& changes) {
    QStringList texts;
    for (const ChangeRow& change : changes)
        texts << (change.outsideTool
                      ? changeText(change) + QStringLiteral(" (") + changeSourceText(change) + u')'
                      : changeText(change));
    return texts.join(QStringLiteral("; "));
}

QStringList historyHeadings() {
    return headingsOf(kHistoryColumns);
}

QStringList historyCells(const SnapshotRow& snapshot, const std::vector<ChangeRow>& changes,
                         bool team) {
    return cellsOf(kHistoryColumns, HistoryRow{snapshot, changes, team});
}

namespace {

QString counted(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}

} // namespace

QString syncStatusText(const SyncResult& result, const QDateTime& when) {
    const QString at = localTimeText(when);
    // The message is appended after arg() has run, so a "%1" inside it is not taken for a place
    // marker.
    if (!result.ok())
        return (result.reached ? QStringLiteral("The last sync, %1, failed: ")
                               : QStringLiteral("Not reachable at the last sync, %1: "))
                   .arg(at) +
               result.message;
    // Zero counts are left out: 2 pushed, 1 pulled and 0 relays give "2 snapshots shared, 1
    // snapshot received".
    QStringList moved;
    if (result.pushed > 0)
        moved << counted(result.pushed, "snapshot", "snapshots") + QStringLiteral(" shared");
    if (result.pulled > 0)
        moved << counted(result.pulled, "snapshot", "snapshots") + QStringLiteral(" received");
    if (result.relaysPulled > 0)
        moved << counted(result.relaysPulled, "relay", "relays") + QStringLiteral(" new here");
    return QStringLiteral("Reachable at the last sync, %1: %2.")
        .arg(at, moved.isEmpty() ? QStringLiteral("nothing to move")
                                 : moved.join(QStringLiteral(", ")));
}

QString unsharedText(qint64 count) {
    return QStringLiteral("Snapshots not yet shared: %1")
        .arg(count < 0 ? QStringLiteral("unknown") : QString::number(count));
}

// The result runs parallel to `history`: entry i holds the changes of history[i] in journal order,
// and may be empty. With history ids 17 and 12, journal rows for 12, 17, 9 and 12 put one change
// in entry 0 and two in entry 1; the row for 9 is dropped.
std::vector<std::vector<ChangeRow>> changesBySnapshot(const std::vector<SnapshotRow>& history,
                                                      const std::vector<ChangeRow>& journal) {
    QHash<qint64, std::size_t> rowOf;
    rowOf.reserve(qsizetype(history.size()));
    for (std::size_t i = 0; i < history.size(); ++i)
        rowOf.insert(history[i].id, i);
    std::vector<std::vector<ChangeRow>> grouped(history.size());
    for (const ChangeRow& change : journal)
        if (const auto it = rowOf.constFind(change.snapshotId); it != rowOf.constEnd())
            grouped[*it].push_back(change);
    return grouped;
}

QString snapshotTitle(const SnapshotRow& snapshot) {
    return QStringLiteral("Snapshot %1, %2 of %3")
        .arg(QString::number(snapshot.id), kindName(snapshot.kind), localTimeText(snapshot.taken));
}

QStringList fieldHistoryHeadings() {
    return headingsOf(kFieldHistoryColumns);
}

QStringList fieldHistoryCells(const ChangeRow& change) {
    return cellsOf(kFieldHistoryColumns, change);
}

std::vector<FieldChoice> buildFields(const QString& build) {
    std::vector<FieldChoice> fields;
    const Variant* variant = variantOfBuild(build);
    if (!variant)
        return fields;
    // The comparison of the defaults with themselves lists every field the editor names.
    SettingsText defaults(*variant);
    LoadDefaultSettings(defaults);
    for (const ComparedField& f : compareSettings(defaults, defaults).fields)
        fields.push_back({f.control, f.name});
    return fields;
}

// Nothing is returned both when the lines cannot be read in this build and when all of them are
// blank, so a result that is present holds at least one line.
std::optional<QByteArray> snapshotFileBytes(const QString& build, const QByteArray& lines) {
    const auto settings = snapshotSettings(build, lines);
    if (!settings)
        return std::nullopt;
    QByteArray bytes;
    // An element the relay lacks has no line: the file leaves it out rather than holding an
    // empty line, which a reader takes for a damaged file.
    for (int i = 0; i < kFileLineCount; ++i)
        if (const QString line = trimBlanks(settings->SettingsLines[std::size_t(i)]);
            !line.isEmpty())
            bytes += toRelayBytes(line) + "\r\n";
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString otherBuildReason(const QString& build, const Variant& editor) {
    if (build == editor.element5Keyword)
        return {};
    if (const Variant* owner = variantOfBuild(build))
        return QStringLiteral("This snapshot belongs to %1 (%2 build): open it with %1.")
            .arg(owner->programName, build);
    return QStringLiteral("This snapshot is of no known build; it cannot be opened.");
}

// Only another variant's extension is refused. With the pattern "*.TOC", "unit" becomes
// "unit.TOC", while "unit.v2" already counts as having an extension and is kept as chosen if no
// other variant uses it.
ExportTarget exportTarget(const Variant& variant, const QString& chosen) {
    const QString own = variant.filePattern.mid(2); // "*.TOC" -> "TOC"
    const QString suffix = QFileInfo(chosen).suffix();
    if (suffix.isEmpty())
        return {chosen + u'.' + own, {}};
    // Variants are told apart by address, so `variant` must be one of the objects allVariants()
    // lists; a copy would have its own extension refused.
    for (const Variant* other : allVariants())
        if (other != &variant &&
            suffix.compare(other->filePattern.mid(2), Qt::CaseInsensitive) == 0)
            return {{},
                    QStringLiteral("A %1 snapshot is a %2 file, not a %3 file: %4 reads %3 files.")
                        .arg(variant.element5Keyword, own, suffix.toUpper(), other->programName)};
    return {chosen, {}};
}

} // namespace kx7::library
