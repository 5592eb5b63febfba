// kx7: the command-line tool for KX7-TLN relays and their settings files (see `kx7 --help`).

#include "commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// A closed stdin, stdout or stderr would be handed to the next file opened, and kx7's results
// would go into the serial port or a settings file. /dev/null opened for reading holds the
// place: reading it gives nothing, and a write to it fails as the write to a closed stdout would.
void holdClosedStandardFiles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    holdClosedStandardFiles();
    // A reader that went away is a failed write kx7 reports and ends on, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help, version and a mistaken command line need no application object: answered at once.
    if (const std::optional<int> answered = kx7::cli::answerBeforeStart(arguments))
        return *answered;
    std::unique_ptr<QCoreApplication> app;
    if (kx7::cli::wantsPdf(arguments)) {
        // A PDF needs a GUI application; with no display the offscreen platform serves.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    return kx7::cli::run(arguments);
}
