#pragma once

// `kx7 library SUBCOMMAND`: the settings library from the command line. The relays, a relay's
// history and a field's changes, a snapshot's lines or file, a comparison, naming the relay on
// a port, importing what earlier versions left on disk, and the database's own check.

#include <QString>
#include <QStringList>

namespace kx7::cli {

struct LibraryOptions {
    QStringList words;   // the subcommand and its arguments
    QStringList options; // the options given, by long name ("port", "output", ...)
    int port = 0;        // 0: not given
    QString build;
    QString output;
    QString field;
    QString since;
    bool json = false;
    bool server = false; // relays: read straight from the team library's server
};

// What the command line alone tells against a library command; empty when nothing.
[[nodiscard]] QString libraryUsageProblem(const LibraryOptions& options);

// Runs the subcommand over the library at defaultLibraryPath() (sync and relays --server: and
// the team library's server); returns the exit code.
[[nodiscard]] int libraryCommand(const LibraryOptions& options);

// The subcommands' part of --help.
[[nodiscard]] QString libraryHelpText();

} // namespace kx7::cli
