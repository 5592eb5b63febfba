#pragma once

// kx7 and the team library: which server the tool works with, a sync whose words never hold a
// password, and what a sync did as text, JSON and an exit code.

#include "library/teamsync.h"

#include <QJsonObject>
#include <QString>

namespace kx7::cli {

// Why the address `url` cannot be used, naming it without its password. The parser's reason is
// replaced when the address holds a password: it may quote the address as it was given.
[[nodiscard]] QString addressRefusal(const QString& url, const QString& reason);

// While it lives, the SQL driver's own warnings (such as a statement it could not free after
// the failure the sync reports) stay off stderr: the fault is said once, in the program's words.
class QuietDriver {
public:
    QuietDriver();
    ~QuietDriver();
    QuietDriver(const QuietDriver&) = delete;
    QuietDriver& operator=(const QuietDriver&) = delete;
};

// syncLibrary with `url` (none: an empty result). An address the program cannot use is refused
// here, and named without its password.
[[nodiscard]] library::SyncResult syncWithTeam(library::SqlStore& local, const QString& url,
                                               library::SyncDirection direction);

// The exit code of a fault: 4 when the server could not be reached (or the connection was
// lost), as for a relay that does not answer; 2 for a server or address that cannot be used.
[[nodiscard]] int serverFaultExitCode(library::ServerFault fault);

// "pushed 3 snapshots, pulled 5 snapshots and 1 relay from URL; 0 not yet shared".
[[nodiscard]] QString syncText(const library::SyncResult& result);
// {server, reached, ok, pushed, pulled, relaysPulled, unshared, error}.
[[nodiscard]] QJsonObject syncJson(const library::SyncResult& result);

// The server of `kx7 library sync` and `relays --server`: KX7_LIBRARY_SERVER when set, else
// [Library] Server of the store of the build `build` names (TOC or NGF), else of either build's
// store. Two stores naming different servers are a `problem`: --build must choose.
struct ChosenServer {
    QString url;     // empty: none configured
    QString problem; // why none can be chosen; empty when the choice is clear
};
[[nodiscard]] ChosenServer libraryCommandServer(const QString& build);

// Why nothing can be synced: no server is configured, and how to configure one.
[[nodiscard]] QString noServerText();

} // namespace kx7::cli
