/*
 * Runs the `library` subcommands of kx7: listing relays, reading and comparing snapshots, naming a
 * relay, importing folders, checking the database and syncing with the team's server.
 * libraryUsageProblem judges the words and options against one table and has to pass before
 * libraryCommand is called, because the latter does not repeat those checks. libraryCommand then
 * maps the first word to a method of one LibraryRun object, which opens the local store, or the
 * server for `relays --server`, and gives its answer as JSON or as text. A method ends by
 * returning an exit code, or from any depth through fail(), which prints the reason and throws
 * Failed for libraryCommand to turn into the code.
 */
#include "librarycommands.h"

#include "commands.h"
#include "library/journal.h"
#include "library/libraryimport.h"
#include "library/serverstore.h"
#include "library/sqlitestore.h"
#include "link/portdevice.h"
#include "output.h"
#include "settings/comparison.h"
#include "settings/elements.h"
#include "settings/settingsfile.h"
#include "settings/textutil.h"
#include "store/inistore.h"
#include "teamlibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <optional>

namespace kx7::cli {
namespace {

using namespace kx7::library;

// A failure said on stderr; the subcommand ends with the code.
struct Failed {
    int code;
};

// The reason is printed before the throw, so the place that catches Failed needs only the code.
// [[noreturn]] lets functions with a result, such as snapshotGiven, end in a call of fail without
// a return after it.
[[noreturn]] void fail(int code, const QString& text) {
    err(text);
    throw Failed{code};
}

// What libraryUsageProblem needs to judge a command line. The word limits count the subcommand
// itself, so 2 and 3 for diff mean one or two arguments.
struct Subcommand {
    const char* name;
    int leastWords; // the subcommand included
    int mostWords;  // -1: no limit
    // Long option names without their dashes; an option of the command line that is not in this
    // list is refused.
    QStringList options;
    const char* usage;
};

// Built once and kept for the life of the program, so the pointers subcommandNamed hands out stay
// valid. Each name here needs its partner in the table of libraryCommand: one without it would
// pass the usage check and then end in kUsage with no message.
const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table = {
        {"relays", 1, 1, {"json", "server", "build"}, "relays [--server [--build TOC|NGF]]"},
        {"history", 2, 2, {"json", "field", "since"}, "history RELAY [--field KEY] [--since DATE]"},
        {"show", 2, 2, {"json", "output"}, "show ID [-o FILE]"},
        {"diff", 2, 3, {"json"}, "diff ID [ID | FILE]"},
        {"name", 2, 2, {"json", "port", "build"}, "name [--port N] NAME"},
        {"import", 2, -1, {"json"}, "import DIR..."},
        {"check", 1, 1, {"json"}, "check"},
        {"sync", 1, 1, {"json", "build"}, "sync [--build TOC|NGF]"},
    };
    return table;
}

// The match is exact, letter case included; nullptr stands for an unknown name.
const Subcommand* subcommandNamed(const QString& name) {
    for (const Subcommand& s : subcommands())
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// The limit of 18 digits keeps a later toLongLong in range: the largest text accepted,
// 999999999999999999, is below the 64-bit maximum of 9223372036854775807, while 19 digits could
// exceed it. A sign or a letter makes the text no id, which is how diff tells a snapshot from a
// file.
bool isId(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(text).hasMatch();
}

// An ISO date (midnight) or date and time; UTC unless it names an offset.
std::optional<QDateTime> sinceTime(const QString& text) {
    if (const QDate date = QDate::fromString(text, Qt::ISODate); date.isValid())
        return date.startOfDay(QTimeZone::utc());
    QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    if (when.timeSpec() == Qt::LocalTime)
        when.setTimeZone(QTimeZone::utc());
    return when.toUTC();
}

// An invalid time gives an empty text, which leaves its table cell blank.
QString timeText(const QDateTime& when) {
    return when.isValid() ? when.toUTC().toString(Qt::ISODate) : QString();
}

// The same text as in the tables, but a missing time becomes null, so a reader of the JSON need
// not take an empty string for a time.
QJsonValue timeJson(const QDateTime& when) {
    return when.isValid() ? QJsonValue(timeText(when)) : QJsonValue(QJsonValue::Null);
}

// Rows of text in columns two blanks apart, the heading first; cells are plain text.
QStringList columns(const QStringList& heading, const std::vector<QStringList>& rows) {
    // The heading fixes the number of columns. A row may have fewer cells but not more, since an
    // extra cell would index past the end of `widths`.
    std::vector<qsizetype> widths(std::size_t(heading.size()), 0);
    const auto measure = [&](const QStringList& row) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], row[i].size());
    };
    // All rows are measured before the first is laid out, because a wide cell near the end also
    // widens the heading. With the heading "ID" and the cells "7" and "1204" the width is 4, and
    // each of the three is padded to 6 characters.
    measure(heading);
    std::for_each(rows.begin(), rows.end(), measure);
    QStringList lines;
    // The last cell of a row is not padded, so lines carry no trailing blanks of the layout.
    const auto lay = [&](const QStringList& row) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[std::size_t(i)] + 2) : row[i];
        lines << line;
    };
    lay(heading);
    std::for_each(rows.begin(), rows.end(), lay);
    return lines;
}

// The keys are those libraryHelpText lists for a relay, so a change here belongs there too. `name`
// is the stored name, while `displayName` is the text the tables show and relayGiven accepts.
QJsonObject relayJson(const RelayRow& relay) {
    return {{QStringLiteral("id"), relay.id},
            {QStringLiteral("name"), relay.name},
            {QStringLiteral("displayName"), relay.displayName()},
            {QStringLiteral("site"), relay.site},
            {QStringLiteral("serial"), relay.serial},
            {QStringLiteral("notes"), relay.notes},
            {QStringLiteral("build"), relay.identity.build},
            {QStringLiteral("options"), relay.identity.options},
            {QStringLiteral("version"), relay.identity.versionLine},
            {QStringLiteral("lastConnection"), relay.lastConnection},
            {QStringLiteral("created"), timeJson(relay.created)},
            {QStringLiteral("lastSeen"), timeJson(relay.lastSeen)},
            {QStringLiteral("lastChange"), timeJson(relay.lastChange)},
            {QStringLiteral("changes"), relay.changeCount}};
}

// Two keys differ from the members they come from: `key` holds `control`, the identifier fieldKey
// resolves to, and `field` holds `name`, the caption. `text` and `source` are worded by the same
// functions as the text output, so both forms agree.
QJsonObject changeJson(const ChangeRow& change) {
    return {{QStringLiteral("snapshot"), change.snapshotId},
            {QStringLiteral("previous"), change.previousId},
            {QStringLiteral("time"), timeJson(change.when)},
            {QStringLiteral("key"), change.control},
            {QStringLiteral("field"), change.name},
            {QStringLiteral("from"), change.from},
            {QStringLiteral("to"), change.to},
            {QStringLiteral("text"), changeText(change)},
            {QStringLiteral("source"), changeSourceText(change)},
            {QStringLiteral("outsideTool"), change.outsideTool},
            {QStringLiteral("user"), change.user},
            {QStringLiteral("program"), change.program},
            {QStringLiteral("transferId"), change.transferId}};
}

// A relay id of 0 means the snapshot belongs to no relay and is written as null. The snapshot's
// lines are not part of this object: show() adds them as `lines`, and history() adds `changes`.
QJsonObject snapshotJson(const SnapshotRow& s) {
    return {{QStringLiteral("id"), s.id},
            {QStringLiteral("relay"), s.relayId ? QJsonValue(s.relayId) : QJsonValue()},
            {QStringLiteral("time"), timeJson(s.taken)},
            {QStringLiteral("lastSeen"), timeJson(s.lastSeen)},
            {QStringLiteral("kind"), kindName(s.kind)},
            {QStringLiteral("build"), s.build},
            {QStringLiteral("sha256"), s.sha256},
            {QStringLiteral("user"), s.origin.user},
            {QStringLiteral("host"), s.origin.host},
            {QStringLiteral("program"), s.origin.program},
            {QStringLiteral("programVersion"), s.origin.programVersion},
            {QStringLiteral("connection"), s.connection},
            {QStringLiteral("path"), s.path},
            {QStringLiteral("transferId"), s.transferId},
            {QStringLiteral("outcome"), s.outcome}};
}

// One object serves one command. The public methods are the subcommands, each giving an exit code
// or throwing Failed. A method that uses m_store calls open() first, since construction only sets
// the path.
class LibraryRun {
public:
    explicit LibraryRun(const LibraryOptions& options) : m_options(options) {}

    int relays() {
        // With --server the local library is not opened, so the team's list does not depend on the
        // state of the file on this computer.
        if (m_options.server)
            return serverRelays();
        open();
        return listRelays(m_store.relays(), m_path);
    }

    // The relays of the team library, read on its server (which is not written to).
    int serverRelays() {
        const QString url = chosenServer();
        QString error;
        // The address is parsed before a connection is tried, so a malformed one is a usage error
        // and not a server fault.
        const auto address = parseServerAddress(url, &error);
        if (!address)
            fail(kUsage, addressRefusal(url, error));
        // Declared before `server` and therefore destroyed after it, so it stays alive for as long
        // as the connection does.
        const QuietDriver quiet;
        ServerStore server;
        const ServerOpenResult opened = server.open(*address, true);
        // The exit code follows the kind of fault. simplified() folds line breaks in the server's
        // own wording into blanks, which keeps the reason on the single line the help text
        // promises.
        if (!opened.ok)
            fail(serverFaultExitCode(opened.fault),
                 serverFaultText(opened.fault, address->url, opened.detail).simplified());
        const std::vector<RelayRow> rows = server.relays();
        // relays() gives a plain list, so a query that failed could pass for a library without
        // relays. The error has to be asked for before the rows are shown.
        if (const QString failure = server.lastError(); !failure.isEmpty()) {
            const ServerFault fault = server.failureFault();
            fail(serverFaultExitCode(fault),
                 serverFaultText(fault, address->url, failure).simplified());
        }
        return listRelays(rows, address->url);
    }

    // Shared by the local and the server listing. `library`, a path or a server address, appears
    // only in the JSON. Without relays the JSON holds an empty array and the text still shows its
    // heading.
    int listRelays(const std::vector<RelayRow>& rows, const QString& library) {
        if (m_options.json) {
            QJsonArray list;
            for (const RelayRow& relay : rows)
                list.append(relayJson(relay));
            setJsonResult({{QStringLiteral("library"), library}, {QStringLiteral("relays"), list}});
            return kSuccess;
        }
        std::vector<QStringList> table;
        for (const RelayRow& r : rows)
            table.push_back({QString::number(r.id), r.displayName(), r.site, r.serial,
                             r.identity.build, timeText(r.lastSeen), timeText(r.lastChange),
                             QString::number(r.changeCount)});
        outLines(columns(
            {"ID", "NAME", "SITE", "SERIAL", "BUILD", "LAST SEEN", "LAST CHANGE", "CHANGES"},
            table));
        return kSuccess;
    }

    int history() {
        open();
        // The relay is settled before the time limit and the field, so an unknown relay is the
        // first thing reported.
        const RelayRow relay = relayGiven(word(1));
        // An empty option means no limit. A text that cannot be read as a time would also give
        // nullopt and so show everything; libraryUsageProblem refuses such a text beforehand.
        const std::optional<QDateTime> since =
            m_options.since.isEmpty() ? std::nullopt : sinceTime(m_options.since);
        // The limit is inclusive: with --since 2024-05-01 an entry taken exactly at midnight UTC
        // of that day is kept.
        const auto recent = [&](const QDateTime& when) { return !since || when >= *since; };
        // With --field the answer is a list of changes and not of snapshots, so it takes its own
        // path with the same time filter.
        if (!m_options.field.isEmpty())
            return fieldHistory(relay, recent);
        QJsonArray list;
        std::vector<SnapshotRow> shown;
        // Runs parallel to `shown`: changes[i] holds the changes of shown[i]. Both grow in the
        // same pass of the loop below, after the time filter, and must stay in step.
        std::vector<std::vector<ChangeRow>> changes;
        for (const SnapshotRow& s : m_store.history(relay.id)) {
            // Older snapshots are dropped before their changes are asked for, which saves a query
            // for each.
            if (!recent(s.taken))
                continue;
            shown.push_back(s);
            changes.push_back(m_store.snapshotChanges(s.id));
            QJsonObject object = snapshotJson(s);
            QJsonArray changed;
            for (const ChangeRow& c : changes.back())
                changed.append(changeJson(c));
            object.insert(QStringLiteral("changes"), changed);
            list.append(object);
        }
        if (m_options.json) {
            setJsonResult(
                {{QStringLiteral("relay"), relayJson(relay)}, {QStringLiteral("snapshots"), list}});
            return kSuccess;
        }
        // The CONNECTION column shows the path when the snapshot has one and its connection
        // otherwise. The JSON keeps the two apart.
        std::vector<QStringList> table;
        for (const SnapshotRow& s : shown)
            table.push_back({QString::number(s.id), timeText(s.taken), kindName(s.kind),
                             s.origin.user, s.origin.host, s.origin.program,
                             s.path.isEmpty() ? s.connection : s.path, s.outcome});
        const QStringList rows = columns(
            {"ID", "TIME", "KIND", "USER", "HOST", "PROGRAM", "CONNECTION", "OUTCOME"}, table);
        // The relay's name stands above the heading. When no snapshot passes the filter, these two
        // lines are the whole output.
        QStringList lines{relay.displayName(), rows.first()};
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // The + 1 skips the heading: shown[0] is rows[1]. The change lines are put in after
            // the layout, so a long one does not widen the columns.
            lines << rows[qsizetype(i) + 1];
            for (const ChangeRow& c : changes[i])
                lines << QStringLiteral("    ") + changeText(c);
        }
        outLines(lines);
        return kSuccess;
    }

    int show() {
        open();
        const SnapshotRow snapshot = snapshotGiven(word(1));
        if (!m_options.output.isEmpty())
            return writeSnapshot(snapshot);
        // Latin-1 maps each byte to one character, so every stored byte decodes whatever it is.
        const QString text = QString::fromLatin1(snapshot.lines);
        // "\r\n" has to come first among the alternatives; otherwise a CRLF would count as two
        // breaks and leave an empty line between every two lines.
        QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // Text that ends in a line break splits into one empty piece too many: "A=1\r\nB=2\r\n"
        // gives "A=1", "B=2" and "". Only empty lines at the end are dropped, those in between
        // stay.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (m_options.json) {
            QJsonObject object = snapshotJson(snapshot);
            object.insert(QStringLiteral("lines"), QJsonArray::fromStringList(lines));
            setJsonResult(object);
            return kSuccess;
        }
        outLines(lines);
        return kSuccess;
    }

    int diff() {
        open();
        const SnapshotRow first = snapshotGiven(word(1));
        // Two words mean `diff ID` alone. The previous snapshot goes first, so the differences
        // read from the older state to the newer one.
        if (m_options.words.size() == 2) {
            const SnapshotRow previous = previousOf(first);
            return compare(previous, first);
        }
        const QString other = word(2);
        // A second argument of 1 to 18 digits is taken as a snapshot id even if a file of that
        // name exists. A file called 1234 is reached as ./1234, which is no id.
        if (isId(other))
            return compare(first, snapshotGiven(other));
        return compareWithFile(first, other);
    }

    int name() {
        open();
        // Zero or less stands for a port that was not given and becomes Comm 1.
        const int port = m_options.port > 0 ? m_options.port : 1;
        const auto [relay, connection] = relayOnPort(port);
        const QString wanted = word(1);
        QString error;
        if (!m_store.nameRelay(relay.id, wanted, &error))
            fail(kRefused, error);
        // `relay` keeps the row from before the naming and supplies the previous name. The second
        // read shows what the store now holds; if it finds no row, the old one is used.
        const RelayRow named = m_store.relay(relay.id).value_or(relay);
        if (m_options.json) {
            setJsonResult({{QStringLiteral("port"), port},
                           {QStringLiteral("connection"), connection},
                           {QStringLiteral("previousName"), relay.displayName()},
                           {QStringLiteral("relay"), relayJson(named)}});
            return kSuccess;
        }
        const RelayIdentity& id = named.identity;
        // The texts go into one call of arg, which replaces all markers in a single pass. With
        // chained calls, a relay name that itself contains "%4" would have the next value put into
        // it.
        out(QStringLiteral("%1 on %2 is now named \"%3\"\nbuild %4, options %5, %6; last seen %7\n")
                .arg(relay.displayName(), connection, named.name, id.build, id.options,
                     id.versionLine, timeText(named.lastSeen)));
        return kSuccess;
    }

    int import() {
        // All folders are tested before the library is opened and before the first import, so one
        // wrong name among several leaves nothing half done, as the message says.
        for (const QString& folder : m_options.words.mid(1))
            if (!QFileInfo(folder).isDir())
                fail(kUsage,
                     QStringLiteral("%1 is not a folder; nothing was imported").arg(folder));
        open();
        const ImportReport report =
            importFolders(m_store, m_options.words.mid(1),
                          localOrigin(QStringLiteral("kx7"), QStringLiteral(KX7_PACKAGE_VERSION)));
        // Both outputs are made from this table. The names are JSON keys, and the captions further
        // down are matched to the entries by position.
        const std::pair<const char*, const ImportCounts*> counts[] = {
            {"files", &report.files},
            {"asFound", &report.asFound},
            {"transfers", &report.transfers},
        };
        QJsonObject result;
        for (const auto& [name, c] : counts)
            result.insert(QLatin1String(name),
                          QJsonObject{{QStringLiteral("imported"), c->imported},
                                      {QStringLiteral("alreadyThere"), c->alreadyThere}});
        const auto problems = [](const std::vector<ImportProblem>& list) {
            QJsonArray array;
            for (const ImportProblem& p : list)
                array.append(QJsonObject{{QStringLiteral("path"), p.path},
                                         {QStringLiteral("reason"), p.reason}});
            return array;
        };
        result.insert(QStringLiteral("unreadable"), problems(report.unreadable));
        result.insert(QStringLiteral("failed"), problems(report.failed));
        if (m_options.json) {
            setJsonResult(result);
        } else {
            QStringList lines;
            // Must have as many entries as `counts`, in the same order: the loop below reads
            // captions[i] for counts[i].
            const char* captions[] = {"settings files", "as-found copies", "transfers.log lines"};
            for (std::size_t i = 0; i < std::size(counts); ++i)
                lines << QStringLiteral("%1: %2 imported, %3 already there")
                             .arg(QLatin1String(captions[i]))
                             .arg(counts[i].second->imported)
                             .arg(counts[i].second->alreadyThere);
            // Unreadable items are part of the normal result and do not affect the exit code.
            lines << QStringLiteral("unreadable: %1").arg(report.unreadable.size());
            for (const ImportProblem& p : report.unreadable)
                lines << QStringLiteral("    %1: %2").arg(p.path, p.reason);
            outLines(lines);
        }
        // Items that failed are reported on stderr in both output modes, and a single one makes
        // the command end with kUsage, even if other items were imported.
        for (const ImportProblem& p : report.failed)
            err(QStringLiteral("%1 was not imported: %2").arg(p.path, p.reason));
        return report.failed.empty() ? kSuccess : kUsage;
    }

    int check() {
        // Tested before open(), so a library that does not exist gets a message of its own instead
        // of whatever opening an absent file would lead to.
        if (!QFileInfo::exists(m_path))
            fail(kUsage, QStringLiteral("there is no settings library at %1").arg(m_path));
        open();
        const QString integrity = m_store.integrityCheck();
        const int version = m_store.schemaVersion();
        // SQLite's integrity check answers with the single text "ok" when it finds no problem;
        // other text describes damage.
        const bool ok = integrity == u"ok";
        // The result is given before the failure is raised, so a damaged library still yields its
        // report along with the error and the exit code.
        if (m_options.json)
            setJsonResult({{QStringLiteral("library"), m_path},
                           {QStringLiteral("integrity"), integrity},
                           {QStringLiteral("schemaVersion"), version},
                           {QStringLiteral("ok"), ok}});
        else
            out(QStringLiteral("integrity: %1\nschema version: %2\n").arg(integrity).arg(version));
        if (!ok)
            fail(kUsage,
                 QStringLiteral("the settings library %1 failed its integrity check").arg(m_path));
        return kSuccess;
    }

    // Pushes what this library has not shared and pulls what the team has.
    int sync() {
        // The server is settled before the library is opened, so without a usable setting the
        // local store is not touched.
        const QString url = chosenServer();
        open();
        const SyncResult result = syncWithTeam(m_store, url, SyncDirection::PushAndPull);
        // JSON is given in every case, also for a failed sync. The text appears on failure only if
        // something moved: 3 snapshots pushed before the connection broke are reported, while a
        // server that was not reached gives just the error.
        if (m_options.json)
            setJsonResult(syncJson(result));
        else if (result.ok() || result.pushed > 0 || result.pulled > 0 || result.relaysPulled > 0)
            out(syncText(result) + u'\n'); // what moved, also before a fault
        if (!result.ok())
            fail(serverFaultExitCode(result.fault), result.message.simplified());
        return kSuccess;
    }

private:
    // Returns an address that is not empty or ends the command. A problem with the setting is
    // reported ahead of an absent one, so its more exact text is not replaced by the general one.
    // --build chooses whose store is asked.
    QString chosenServer() {
        const ChosenServer chosen = libraryCommandServer(m_options.build);
        if (!chosen.problem.isEmpty())
            fail(kUsage, chosen.problem);
        if (chosen.url.isEmpty())
            fail(kUsage, noServerText());
        return chosen.url;
    }

    // Has to run before the first use of m_store. A failure ends the command here, so callers need
    // no check of their own.
    void open() {
        const OpenResult opened = m_store.open(m_path);
        if (!opened.ok)
            fail(kUsage, opened.reason);
    }

    // Word 0 is the subcommand and word 1 its first argument. A missing word gives an empty text,
    // not an access out of range.
    [[nodiscard]] QString word(int n) const { return m_options.words.value(n); }

    // An empty list prints nothing, not even a line break, so a comparison without differences
    // leaves the output empty.
    static void outLines(const QStringList& lines) {
        if (!lines.isEmpty())
            out(lines.join(u'\n') + u'\n');
    }

    // A relay by its name, its display name or its id, in that order.
    RelayRow relayGiven(const QString& text) {
        // The order decides ambiguous texts: if a relay is named "12", then "12" means that relay
        // and not the one with id 12, which can still be reached by its own name.
        if (auto named = m_store.relayNamed(text))
            return *named;
        for (const RelayRow& relay : m_store.relays())
            if (relay.displayName() == text)
                return relay;
        if (isId(text))
            if (auto byId = m_store.relay(text.toLongLong()))
                return *byId;
        fail(kUsage, QStringLiteral("no relay \"%1\" in the library").arg(text));
    }

    SnapshotRow snapshotGiven(const QString& text) {
        // The test also guards the conversion below: toLongLong gives 0 for text that is no
        // number, which would turn a typing error into a search for snapshot 0.
        if (!isId(text))
            fail(kUsage, QStringLiteral("\"%1\" is no snapshot id").arg(text));
        if (auto found = m_store.snapshot(text.toLongLong()))
            return *found;
        fail(kUsage, QStringLiteral("no snapshot %1 in the library").arg(text));
    }

    SnapshotRow previousOf(const SnapshotRow& snapshot) {
        // Without a relay there is no history to look for a predecessor in, so the user is asked
        // for the second side.
        if (!snapshot.relayId)
            fail(kUsage, QStringLiteral("snapshot %1 belongs to no relay; name a second "
                                        "snapshot or a file")
                             .arg(snapshot.id));
        // The first smaller id is the direct predecessor only because the history lists the newest
        // first: with 9, 7, 4 and snapshot 7 the loop passes 9 and 7 and takes 4. The row is then
        // read again through snapshotGiven, as the other side of the comparison was.
        for (const SnapshotRow& s : m_store.history(snapshot.relayId))
            if (s.id < snapshot.id)
                return snapshotGiven(QString::number(s.id));
        fail(kUsage, QStringLiteral("snapshot %1 is its relay's first").arg(snapshot.id));
    }

    // Turns the build text of a snapshot into its variant and refuses a build the program does not
    // know. writeSnapshot and compareWithFile compare the address of the result with the entries
    // of allVariants(), so both must refer to the same objects.
    static const Variant& variantOf(const SnapshotRow& snapshot) {
        const Variant* variant = variantOfBuild(snapshot.build);
        if (!variant)
            fail(kRefused,
                 QStringLiteral("the build of snapshot %1 is not known").arg(snapshot.id));
        return *variant;
    }

    static SettingsText settingsOf(const SnapshotRow& snapshot) {
        // variantOf runs first and ends the command for an unknown build, so the lines are only
        // ever read under the keyword of a known one.
        return *snapshotSettings(variantOf(snapshot).element5Keyword, snapshot.lines);
    }

    // Names the field a --field gives (its key or its caption, any letter case) in the build.
    static std::optional<QString> fieldKey(const RelayRow& relay, const QString& given) {
        // A relay of known build is matched against that build alone. If the build is not known,
        // the variants are tried in turn and the first match wins.
        for (const Variant* variant : allVariants()) {
            if (relay.identity.isKnown() && variant->element5Keyword != relay.identity.build)
                continue;
            // The values do not matter here. Comparing the defaults with themselves is a way to
            // get the complete field list of the build, each entry with its key and its caption.
            SettingsText defaults(*variant);
            LoadDefaultSettings(defaults);
            // The key is returned even if the caption matched, because the store is asked for
            // changes by key.
            for (const ComparedField& f : compareSettings(defaults, defaults).fields)
                if (f.control.compare(given, Qt::CaseInsensitive) == 0 ||
                    f.name.compare(given, Qt::CaseInsensitive) == 0)
                    return f.control;
        }
        return std::nullopt;
    }

    // The element a --field gives by its keyword ("OV": every field of the line), any letter case.
    static std::optional<int> elementOf(const RelayRow& relay, const QString& given) {
        for (const Variant* variant : allVariants()) {
            if (relay.identity.isKnown() && variant->element5Keyword != relay.identity.build)
                continue;
            const SettingsText text(*variant);
            // `given` is not empty, since history() calls fieldHistory only for a --field with
            // text. A position without a keyword reads as empty and therefore cannot match.
            for (int i = 0; i < kElementCount; ++i)
                if (text.ElementKeywords.value(i).compare(given, Qt::CaseInsensitive) == 0)
                    return i;
        }
        return std::nullopt;
    }

    int fieldHistory(const RelayRow& relay, const std::function<bool(const QDateTime&)>& recent) {
        // A single field takes precedence; the text is tried as the keyword of a line only when it
        // is neither a key nor a caption. From here on exactly one of the two is set, or the
        // command ends.
        const auto key = fieldKey(relay, m_options.field);
        const auto element = key ? std::nullopt : elementOf(relay, m_options.field);
        if (!key && !element)
            fail(kUsage, QStringLiteral("--field %1 names no field of %2")
                             .arg(m_options.field, relay.displayName()));
        QJsonArray list;
        std::vector<QStringList> table;
        // For a single field the store selects by key. For an element the key is empty, and the
        // changes are narrowed here by their element number instead.
        for (const ChangeRow& c : m_store.changes(relay.id, key.value_or(QString()))) {
            if (!recent(c.when) || (element && c.element != *element))
                continue;
            list.append(changeJson(c));
            table.push_back({timeText(c.when), c.name, c.from, c.to, c.user, c.program,
                             changeSourceText(c), QString::number(c.snapshotId)});
        }
        // The JSON gives the key as resolved, so a caption typed by the user comes back as its
        // key. For an element there is no single key and the text is repeated as given.
        if (m_options.json) {
            setJsonResult({{QStringLiteral("relay"), relayJson(relay)},
                           {QStringLiteral("key"), key.value_or(m_options.field)},
                           {QStringLiteral("changes"), list}});
            return kSuccess;
        }
        outLines(columns({"WHEN", "FIELD", "FROM", "TO", "WHO", "PROGRAM", "SOURCE", "SNAPSHOT"},
                         table));
        return kSuccess;
    }

    // show -o: the snapshot as a settings file of its build, written as read -o writes one.
    int writeSnapshot(const SnapshotRow& snapshot) {
        const Variant& variant = variantOf(snapshot);
        const QString& path = m_options.output;
        // Only an extension that belongs to another build is refused; a neutral one such as .txt
        // passes. mid(2) drops the first two characters of the pattern, so that "*.abc" leaves
        // "abc" to compare with the file's suffix. The test comes before anything is written, and
        // "-" for standard output has no name to judge.
        for (const Variant* named : allVariants())
            if (named != &variant && path != u"-" &&
                QFileInfo(path).suffix().compare(named->filePattern.mid(2), Qt::CaseInsensitive) ==
                    0)
                fail(kRefused,
                     QStringLiteral("refused: snapshot %1 is of the %2 build, the file "
                                    "name %3 names the %4 build; nothing was written")
                         .arg(snapshot.id)
                         .arg(variant.programName, QFileInfo(path).fileName(), named->programName));
        const SettingsText settings = settingsOf(snapshot);
        // The file is put together in memory first, so writing starts only once the content is
        // complete. Each line is trimmed, encoded as Latin-1 and ended with CRLF.
        QByteArray bytes;
        // Entries the snapshot lacks are left out: a blank line would make the file unreadable.
        for (int i = 0; i < kFileLineCount; ++i)
            if (const QString line = trimBlanks(settings.SettingsLines[std::size_t(i)]);
                !line.isEmpty())
                bytes += line.toLatin1() + "\r\n";
        // For "-" the bytes are the whole output: the return comes before the JSON result, which
        // would otherwise mix with them.
        if (path == u"-")
            return outBytes(bytes) ? kSuccess : kUsage;
        if (QFileInfo(path).isDir() || writeFileBytes(path, bytes) != FileWrite::Written)
            fail(kUsage, path + QStringLiteral(": the settings file could not be written"));
        // Only JSON mode confirms the write; in text mode the exit code alone tells of success.
        if (m_options.json)
            setJsonResult({{QStringLiteral("snapshot"), snapshot.id},
                           {QStringLiteral("file"), path},
                           {QStringLiteral("build"), variant.programName}});
        return kSuccess;
    }

    int compare(const SnapshotRow& first, const SnapshotRow& second) {
        // Settings of different builds are not compared field by field. Since report() takes the
        // build and the element keywords from its first argument, both sides must be of one build
        // when it is called.
        if (first.build != second.build)
            fail(kRefused, QStringLiteral("refused: snapshot %1 is of build %2, snapshot %3 of "
                                          "build %4")
                               .arg(first.id)
                               .arg(first.build)
                               .arg(second.id)
                               .arg(second.build));
        return report(settingsOf(first), settingsOf(second),
                      QStringLiteral("snapshot %1").arg(first.id),
                      QStringLiteral("snapshot %1").arg(second.id));
    }

    int compareWithFile(const SnapshotRow& snapshot, const QString& path) {
        const Variant& variant = variantOf(snapshot);
        // The file is read under the snapshot's build, whatever build it was written for. The
        // check of its lines further down makes up for that.
        SettingsText file(variant);
        QStringList lines;
        QFile device(path);
        if (!device.open(QIODevice::ReadOnly))
            fail(kUsage, path + QStringLiteral(": ") + device.errorString());
        // `lines` receives the file's lines beside the parsed settings, because the next check
        // needs the keywords as they stand in the file.
        if (readSettingsFrom(device, file, &lines) != FileRead::Read)
            fail(kRefused, path + QStringLiteral(": refused, not a settings file (File Input "
                                                 "Error: Error in reading data from file.)"));
        // The fifth element's keyword tells the builds apart, so a line that starts with another
        // build's keyword shows that the file does not fit. The part before the first "=" is
        // compared with its blanks trimmed, and one such line is enough to refuse the file.
        for (const Variant* other : allVariants())
            for (const QString& line : lines)
                if (other != &variant &&
                    trimBlanks(NthField(line, u'=', 0)) == other->element5Keyword)
                    fail(kRefused, path + QStringLiteral(": refused, its %1 line is of another "
                                                         "build than snapshot %2")
                                              .arg(other->element5Keyword)
                                              .arg(snapshot.id));
        return report(settingsOf(snapshot), file, QStringLiteral("snapshot %1").arg(snapshot.id),
                      path);
    }

    // As kx7 compare reports two files: the differing fields, an element only one side names
    // counting as one.
    int report(const SettingsText& a, const SettingsText& b, const QString& firstName,
               const QString& secondName) {
        SettingsComparison comparison = compareSettings(a, b);
        // Done before differences() and differenceCount() are asked, so that the list, the count
        // and the exit code rest on the same flags. A field with a value on one side and none on
        // the other now counts as different.
        for (ComparedField& field : comparison.fields)
            field.differs = field.differs || field.first.has_value() != field.second.has_value();
        // A side without the field becomes null, which keeps it apart from a field that is present
        // but empty.
        const auto side = [](const std::optional<QString>& s) {
            return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null);
        };
        // One build is given for both sides; the callers have already refused a pair of different
        // builds.
        if (m_options.json) {
            QJsonArray list;
            for (const ComparedField* f : comparison.differences())
                list.append(QJsonObject{
                    {QStringLiteral("element"), ElementKeywords(*a.variant).value(f->element)},
                    {QStringLiteral("field"), f->name},
                    {QStringLiteral("first"), side(f->first)},
                    {QStringLiteral("second"), side(f->second)}});
            setJsonResult({{QStringLiteral("first"), firstName},
                           {QStringLiteral("second"), secondName},
                           {QStringLiteral("build"), a.variant->programName},
                           {QStringLiteral("differences"), list}});
        } else {
            QStringList lines;
            for (const ComparedField* f : comparison.differences())
                lines << comparedFieldText(*f);
            outLines(lines);
            // The count goes out through note() and not with the list, and JSON mode leaves it
            // out, since the length of `differences` tells the same.
            note(differenceCountText(comparison.differenceCount()));
        }
        // The exit code answers the question by itself: kDifferences if at least one field
        // differs, else kSuccess, in both output modes.
        return comparison.differenceCount() > 0 ? kDifferences : kSuccess;
    }

    // The relay last seen on Comm `port` as kx7 would open it: the device from the
    // environment or the store of the build named (of either build when none is).
    std::pair<RelayRow, QString> relayOnPort(int port) {
        std::optional<RelayRow> found;
        QString connection;
        QStringList tried;
        for (const Variant* variant : allVariants()) {
            // compare() gives 0 for equal texts, so a variant is skipped when --build was given
            // and names the other one. Without --build both are tried.
            if (!m_options.build.isEmpty() &&
                m_options.build.compare(variant->isToc() ? QStringLiteral("TOC")
                                                         : QStringLiteral("NGF"),
                                        Qt::CaseInsensitive) != 0)
                continue;
            // The store has to be selected before portDevice is asked, because the device of a
            // port may come from that store. The selection is not undone here: after the loop the
            // last variant tried is the current one.
            useStoreOf(variant->programName);
            const QString here = connectionText(port, portDevice(port));
            tried << here;
            const auto relay = m_store.relayOn(here);
            // If the port stands for different connections in the two stores, the relay seen most
            // recently wins. On equal times the one found first stays. `connection` moves along
            // with `found`, so the two always belong together.
            if (relay && (!found || relay->lastSeen > found->lastSeen)) {
                found = relay;
                connection = here;
            }
        }
        if (!found) {
            // Both builds often lead to the same connection text; without this the message would
            // name it twice, joined by "or".
            tried.removeDuplicates();
            fail(kUsage, QStringLiteral("no relay has been seen on %1")
                             .arg(tried.join(QStringLiteral(" or "))));
        }
        return {*found, connection};
    }

    // A reference, not a copy: the options must outlive this object, as they do in libraryCommand.
    const LibraryOptions& m_options;
    QString m_path = defaultLibraryPath();
    SqliteStore m_store;
};

} // namespace

// Returns the first problem found, or an empty text when the command line may run. The order
// matters: the subcommand and the number of words are settled before later checks read
// options.words[1], which would otherwise be out of range.
QString libraryUsageProblem(const LibraryOptions& options) {
    if (options.words.isEmpty())
        return QStringLiteral("library needs a subcommand: relays, history, show, diff, name, "
                              "import, check or sync");
    const QString& name = options.words.first();
    const Subcommand* sub = subcommandNamed(name);
    if (!sub)
        return QStringLiteral("unknown library subcommand \"%1\"").arg(name);
    // Options are judged ahead of the word count, so a misplaced option is named outright instead
    // of being answered with the usage line.
    for (const QString& option : options.options)
        if (!sub->options.contains(option))
            return QStringLiteral("library %1 takes no --%2").arg(name, option);
    const qsizetype words = options.words.size();
    // A negative upper limit means none. For import, `import` alone is one word too few, while 20
    // folders are accepted.
    if (words < sub->leastWords || (sub->mostWords >= 0 && words > sub->mostWords))
        return QStringLiteral("usage: kx7 library %1").arg(QLatin1String(sub->usage));
    // Uses the same function as history(), so a text accepted here is also understood there.
    if (!options.since.isEmpty() && !sinceTime(options.since))
        return QStringLiteral("--since takes an ISO date or date and time (UTC), not \"%1\"")
            .arg(options.since);
    // Blanks alone count as empty. The index is within range because `name` needs exactly two
    // words.
    if (name == u"name" && options.words[1].trimmed().isEmpty())
        return QStringLiteral("library name needs a name that is not empty");
    // compare() gives a value other than 0 for unequal texts, so the condition holds only when the
    // text is neither of the two. "toc" passes, since letter case is ignored.
    if (!options.build.isEmpty() &&
        options.build.compare(QStringLiteral("TOC"), Qt::CaseInsensitive) &&
        options.build.compare(QStringLiteral("NGF"), Qt::CaseInsensitive))
        return QStringLiteral("--build takes TOC or NGF, not \"%1\"").arg(options.build);
    if (name == u"relays" && !options.build.isEmpty() && !options.server)
        return QStringLiteral("library relays takes --build only with --server");
    // Only the first argument must be an id. The second one of diff may be a file and is sorted
    // out later by diff() itself.
    if ((name == u"show" || name == u"diff") && !isId(options.words[1]))
        return QStringLiteral("\"%1\" is no snapshot id").arg(options.words[1]);
    return {};
}

int libraryCommand(const LibraryOptions& options) {
    using Run = int (LibraryRun::*)();
    // Pairs each subcommand with its method. The names repeat those of subcommands(), so a new
    // subcommand needs an entry in both tables.
    const std::pair<const char*, Run> runs[] = {
        {"relays", &LibraryRun::relays}, {"history", &LibraryRun::history},
        {"show", &LibraryRun::show},     {"diff", &LibraryRun::diff},
        {"name", &LibraryRun::name},     {"import", &LibraryRun::import},
        {"check", &LibraryRun::check},   {"sync", &LibraryRun::sync},
    };
    LibraryRun run(options);
    try {
        for (const auto& [name, method] : runs)
            if (options.words.value(0) == QLatin1String(name))
                return (run.*method)();
    } catch (const Failed& failed) {
        // The reason is already on stderr, printed by fail(), so only the code is left to pass on.
        return failed.code;
    }
    // Reached when no name matches. Nothing is printed, since libraryUsageProblem is the one that
    // words this error.
    return kUsage;
}

// Besides the usage, this text states the JSON shapes and exit codes that scripts can rely on. The
// key lists repeat by hand what relayJson, changeJson, snapshotJson and the subcommands write, so
// nothing but care keeps the two in step.
QString libraryHelpText() {
    return QStringLiteral(
        "Settings library ($XDG_DATA_HOME/kx7/library.sqlite, ~/.local/share/kx7/ when unset):\n"
        "  library relays                 every relay: id, name (or \"unnamed relay on ...\"),\n"
        "                                 site, serial, build, last seen, last change, changes\n"
        "  library history RELAY [--field KEY] [--since DATE]\n"
        "                                 RELAY's snapshots newest first, each with the fields\n"
        "                                 it changed; --field (a key such as txtOVTripLevel, a\n"
        "                                 caption, or a line's keyword such as OV for all its\n"
        "                                 fields) lists every change of it; --since\n"
        "                                 keeps those from an ISO date or date and time (UTC).\n"
        "                                 RELAY is a name, an unnamed relay's text or an id\n"
        "  library show ID [-o FILE]      a snapshot's lines, or a settings file of its build\n"
        "                                 (a name of the other build's extension: exit 3)\n"
        "  library diff ID [ID | FILE]    as compare: two snapshots, a snapshot and a file, or\n"
        "                                 one snapshot after its relay's previous one\n"
        "  library name [--port N] NAME   names the relay last seen on Comm N (default 1); a\n"
        "                                 name another relay holds is refused (exit 3)\n"
        "  library import DIR...          settings files, as-found copies and transfers.log\n"
        "                                 lines found in the folders, each once; unreadable\n"
        "                                 items are listed, not fatal\n"
        "  library check                  the database's integrity check and schema version\n"
        "  library sync [--build TOC|NGF] pushes the snapshots not yet on the team library's\n"
        "                                 server and pulls the team's relays and snapshots:\n"
        "                                 \"pushed N snapshots, pulled N snapshots and N relays\n"
        "                                 from SERVER; N not yet shared\"\n"
        "  library relays --server [--build TOC|NGF]\n"
        "                                 the relays as the server holds them (read only)\n"
        "A library the tool cannot use (damaged, read-only, of a newer version) is left as it\n"
        "is: its reason on stderr, exit 2; so is an unknown relay or snapshot, and a failed\n"
        "check.\n"
        "The team library's server is KX7_LIBRARY_SERVER when set, else [Library] Server of\n"
        "the build's store (--build; without it Tlntoc32.ini or Kx7tln32.ini, which must not\n"
        "name different servers): postgresql://USER@HOST:PORT/DATABASE[?sslmode=...]. The\n"
        "password is never in it: libpq reads ~/.pgpass, PGPASSFILE or PGSERVICE. None set,\n"
        "an address the tool refuses (one holding a password: never shown), a login, database\n"
        "or role the server refuses, or a library of a newer version: exit 2; a server that\n"
        "cannot be reached within 5 s or is lost mid-sync: exit 4. The reason is one line on\n"
        "stderr; what was not shared stays in this computer's library for the next sync.\n"
        "After a read, send or verify that recorded a snapshot, the snapshots not yet shared\n"
        "are pushed to the server of the build's store (5 s at most to connect); a failure\n"
        "is one warning line and changes no exit code. Nothing is tried when none is set.\n"
        "library --json shapes: relays {library, relays: [relay]}; history {relay, snapshots:\n"
        "[snapshot with changes: [change]]} or with --field {relay, key, changes: [change]};\n"
        "show {snapshot fields, lines} or with -o {snapshot, file, build}; diff as compare\n"
        "{first, second, build, differences}; name {port, connection, previousName, relay};\n"
        "import {files, asFound, transfers: {imported, alreadyThere}, unreadable, failed:\n"
        "[{path, reason}]}; check {library, integrity, schemaVersion, ok}; sync {server,\n"
        "reached, ok, pushed, pulled, relaysPulled, unshared, error}; relays --server as\n"
        "relays, its library the server's address. A relay is {id, name, displayName, site,\n"
        "serial, notes, build, options, version, lastConnection, created, lastSeen,\n"
        "lastChange, changes}; a snapshot {id, relay, time, lastSeen, kind,\n"
        "build, sha256, user, host, program, programVersion, connection, path, transferId,\n"
        "outcome}; a change {snapshot, previous, time, key, field, from, to, text, source,\n"
        "outsideTool, user, program, transferId}; times are ISO UTC, null when none.\n");
}

} // namespace kx7::cli
