#pragma once

// The command-line tool `kx7`: settings files and the relay link without a window. Each
// subcommand is one function over the same libraries the window uses (settings files,
// comparison, range check, report, the relay dialogue with a console host).

#include <QString>
#include <QStringList>
#include <optional>

namespace kx7::cli {

enum ExitCode : int {
    kSuccess = 0,
    kDifferences = 1,
    kUsage = 2,
    kRefused = 3,     // the range and order check refused the settings
    kLinkFailure = 4, // port missing, no reply within the bounds, the relay refused a line
};

// Runs one command line (the arguments after the program name); returns the exit code.
// Results go to stdout, messages to stderr.
[[nodiscard]] int run(const QStringList& arguments);

// What needs no application object: --help, --version and the usage errors the command line
// alone shows are answered (the exit code is returned); nullopt for a command to run. kx7 asks
// this first, so such answers cost no Qt start-up.
[[nodiscard]] std::optional<int> answerBeforeStart(const QStringList& arguments);

// Whether the command line writes a PDF: the application then needs a GUI platform.
[[nodiscard]] bool wantsPdf(const QStringList& arguments);

// The --help text.
[[nodiscard]] QString helpText();

} // namespace kx7::cli
