// kx7-timing: times the relay dialogue end to end against the paced simulator, and the start of
// the real program. Each exchange runs the real link engine (RelayLink over CommPort and
// QSerialPort) on the simulator's pseudo-terminal and is printed with its floor: the time the
// wire needs for the characters on its critical path at the simulator's pace (10 bits at 2400
// baud, 4.17 ms a character), plus the waits the dialogue itself requires. A pseudo-terminal
// hands the program's own writes to the simulator at once, so only the relay's characters cost
// wire time here; on a real line the commands add the same time to both sides.
//
// Exit code: 0 when every exchange met its target, 1 when one missed, 2 when one could not run.

#include "app/mainwindow.h"
#include "consolehost.h"
#include "link/relaylink.h"
#include "relaysim/launch.h"
#include "variants/variant.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kx7 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCharacterMs = 10.0 * 1000.0 / 2400.0;
constexpr double kRatioTarget = 1.05;
constexpr double kJitterTargetMs = 20.0;
constexpr double kRssTargetMb = 60.0;
// The logon's own waits: 500 ms after GETOPTIONS, 300 ms after RMTDMPEN=0.
constexpr double kOptionsWaitMs = 500.0;
constexpr double kDataDumpWaitMs = 300.0;
const QString kBanner = QStringLiteral("\rKX7TLN PROGRAMMING UTILITY ENTERED\r");

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until `done` holds; false after `timeoutMs`.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A program given by the build, else beside this tool, else on the PATH.
QString locate(const char* built, const char* name) {
    if (QFileInfo(QString::fromLocal8Bit(built)).isExecutable())
        return QString::fromLocal8Bit(built);
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name));
    return QFileInfo(beside).isExecutable() ? beside : QString::fromLatin1(name);
}

// The settings reply as the link kept it: LastRelayReply without its "Time: " line.
QString settingsReplyOf(const RelayLink& link) {
    const QString kept = link.lastRelayReply();
    const qsizetype time = kept.lastIndexOf(QStringLiteral("Time: "));
    return time < 0 ? kept : kept.left(time);
}

struct Row {
    QString exchange;
    double measured = 0;         // ms, or MB for the memory row
    std::optional<double> floor; // ms; none where a limit stands instead
    QString unit = QStringLiteral("ms");
    QString target;
    std::optional<bool> met; // none: no target
};

class Simulator {
public:
    Simulator(const QString& program, const QStringList& arguments)
        : m_device(relaysim::startSimulator(
              m_process, program,
              QStringList{QStringLiteral("--pace"), QStringLiteral("--log"), logPath()} +
                  arguments)) {}
    ~Simulator() {
        m_process.terminate();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    [[nodiscard]] QString device() const { return m_device; }
    [[nodiscard]] QString logPath() const { return m_dir.filePath(QStringLiteral("wire.log")); }
    // When the relay had each line starting with `command`, in ms from its start.
    [[nodiscard]] std::vector<long> receivedAt(const QByteArray& command) const {
        std::vector<long> times;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return times;
        for (const QByteArray& entry : log.readAll().split('\n')) {
            const qsizetype tab = entry.indexOf('\t');
            if (tab > 0 && entry.mid(tab + 1).startsWith(command))
                times.push_back(entry.left(tab).toLong());
        }
        return times;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
};

struct LinkFigures {
    double logon = 0, logonFloor = 0;
    double send = 0, sendFloor = 0;
    double get = 0, getFloor = 0;
};

// One session: logon, Send To Relay of every line, Get From Relay, close.
std::optional<LinkFigures> timeLinkSession(const QString& simulator, const Variant& variant) {
    Simulator relay(simulator, {QStringLiteral("--build"),
                                variant.isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF")});
    if (relay.device().isEmpty()) {
        std::fprintf(stderr, "kx7-timing: the simulator %s did not start\n", qPrintable(simulator));
        return std::nullopt;
    }
    qputenv("KX7_COMM1", relay.device().toLocal8Bit());
    ConsoleHost host(variant);
    host.printMessages = true;
    RelayLink link(host);
    LinkFigures figures;

    // Logon: GETOPTIONS to the end of the settings reply.
    const auto logonStart = Clock::now();
    link.openLink(1);
    if (!runUntil([&] { return host.openAt.has_value(); }, 15000) ||
        !link.relaySettingsReceived()) {
        std::fprintf(stderr, "kx7-timing: the logon did not end with the relay's settings\n");
        return std::nullopt;
    }
    figures.logon = std::chrono::duration<double, std::milli>(*host.openAt - logonStart).count();
    const QString reply = settingsReplyOf(link);
    // The options reply arrives within its 500 ms wait and the data-dump reply within its
    // 300 ms: the waits stand on the critical path, then the banner and the settings reply.
    figures.logonFloor = kOptionsWaitMs + double(kBanner.size()) * kCharacterMs + kDataDumpWaitMs +
                         double(reply.size()) * kCharacterMs;

    // Send To Relay: the first line to the last echo.
    const auto sendStart = Clock::now();
    link.SendToRelay();
    if (host.lastMessage != QStringLiteral("Transmit Confirmed") ||
        link.lastPass().confirmed.size() != link.lastPass().sent.size()) {
        std::fprintf(stderr, "kx7-timing: Send To Relay was not confirmed\n");
        return std::nullopt;
    }
    figures.send = std::chrono::duration<double, std::milli>(host.messageAt - sendStart).count();
    for (const QString& line : link.lastPass().sent)
        figures.sendFloor += double(line.size() + 1) * kCharacterMs; // echoed up to its CR

    // Get From Relay: S to the end of the settings reply.
    const auto getStart = Clock::now();
    if (!link.readSettings()) {
        std::fprintf(stderr, "kx7-timing: Get From Relay brought no settings\n");
        return std::nullopt;
    }
    figures.get = msSince(getStart);
    figures.getFloor = double(settingsReplyOf(link).size()) * kCharacterMs;

    host.printMessages = false; // the relay's answer to BYE is no news
    link.closeLink();
    return figures;
}

// Metering on the real main window: the spread of the relay's SNAPSHOT times around 1 s.
std::optional<double> timeMeteringPolls(const QString& simulator, const Variant& variant,
                                        int polls) {
    Simulator relay(simulator, {QStringLiteral("--build"),
                                variant.isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF")});
    if (relay.device().isEmpty())
        return std::nullopt;
    qputenv("KX7_COMM1", relay.device().toLocal8Bit());
    QTemporaryDir config; // the window's store and data stay out of the user's own
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.filePath(QStringLiteral("data")).toLocal8Bit());
    MainWindow window(variant, MainWindowOptions{20});
    window.setTerminator([](int) {});
    window.startUp();
    window.show();
    window.link().openLink(1);
    QAction* meter = window.menuAction(QStringLiteral("mnuMeterStartViewMeteringData"));
    if (!meter || !runUntil([&] { return meter->isEnabled() && meter->isVisible(); }, 15000)) {
        std::fprintf(stderr, "kx7-timing: metering could not be started\n");
        return std::nullopt;
    }
    meter->trigger();
    // The ground-fault build asks for one snapshot while metering starts: no poll.
    const int probes = variant.isNgf() ? 1 : 0;
    const bool polled =
        runUntil([&] { return int(relay.receivedAt("SNAPSHOT").size()) >= polls + 1 + probes; },
                 (polls + 5) * 1000);
    window.link().endAllWaits();
    std::vector<long> times = relay.receivedAt("SNAPSHOT");
    times.erase(times.begin(), times.begin() + std::min<std::ptrdiff_t>(probes, times.size()));
    if (!polled || times.size() < 2) {
        std::fprintf(stderr, "kx7-timing: the relay saw %zu SNAPSHOT polls\n", times.size());
        return std::nullopt;
    }
    double worst = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        worst = std::max(worst, std::abs(double(times[i] - times[i - 1]) - 1000.0));
    return worst;
}

struct StartFigures {
    double splashMs = 0;
    double peakRssMb = 0;
};

// Starts the program, times it to its splash's first paint, lets it run on past the splash to
// its main window, ends it with SIGTERM and takes its peak resident memory.
std::optional<StartFigures> timeProgramStart(const QString& program, const char* platform) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    QTemporaryDir config;
    const QByteArray configPath = config.path().toLocal8Bit();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("KX7_SPLASH_TIMESTAMP", "1", 1);
        ::setenv("XDG_CONFIG_HOME", configPath.constData(), 1);
        if (platform)
            ::setenv("QT_QPA_PLATFORM", platform, 1);
        else
            ::unsetenv("QT_QPA_PLATFORM");
        const QByteArray path = program.toLocal8Bit();
        ::execlp(path.constData(), path.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::optional<long long> shownNs;
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!shownNs && Clock::now() < deadline) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        const auto at = text.find("splash shown at ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            shownNs = std::stoll(text.substr(at + 16));
    }
    // Past the 5 s splash the main window stands: its memory counts too.
    if (shownNs)
        std::this_thread::sleep_for(std::chrono::seconds(7));
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; ++i) {
        ended = ::wait4(pid, &status, WNOHANG, &usage);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ended = ::wait4(pid, &status, 0, &usage);
    }
    ::close(pipeFds[0]);
    if (!shownNs) {
        std::fprintf(stderr, "kx7-timing: %s showed no splash within 30 s:\n%s\n",
                     qPrintable(program), text.c_str());
        return std::nullopt;
    }
    StartFigures figures;
    figures.splashMs =
        double(*shownNs - std::chrono::nanoseconds(start.time_since_epoch()).count()) / 1e6;
    figures.peakRssMb = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printTable(const std::vector<Row>& rows) {
    std::printf("%-36s %10s %10s %7s %9s  %s\n", "exchange", "measured", "floor", "ratio", "target",
                "met");
    for (const Row& row : rows) {
        const QString measured = QString::number(row.measured, 'f', 1) + u' ' + row.unit;
        const QString floor =
            row.floor ? QString::number(*row.floor, 'f', 1) + QStringLiteral(" ms") : u"-"_qs;
        const QString ratio =
            row.floor ? QString::number(row.measured / *row.floor, 'f', 3) + u'x' : u"-"_qs;
        const char* met = !row.met ? "-" : *row.met ? "yes" : "NO";
        std::printf("%-36s %10s %10s %7s %9s  %s\n", qPrintable(row.exchange), qPrintable(measured),
                    qPrintable(floor), qPrintable(ratio), qPrintable(row.target), met);
    }
}

Row ratioRow(const QString& exchange, double measured, double floor) {
    return {exchange,
            measured,
            floor,
            QStringLiteral("ms"),
            QStringLiteral("<= 1.05x"),
            measured <= floor * kRatioTarget};
}

const char kUsage[] =
    "usage: kx7-timing [--build TOC|NGF] [--runs N] [--polls N] [--no-start]\n"
    "  --build     which relay and program (default TOC: Tlntoc32 against a TOC relay)\n"
    "  --runs      link sessions timed; the median of each exchange is printed (default 3)\n"
    "  --polls     metering polls timed (default 20)\n"
    "  --no-start  leave out the program's start and memory\n";

} // namespace
} // namespace kx7

int main(int argc, char** argv) {
    using namespace kx7;
    bool toc = true;
    int runs = 3;
    int polls = 20;
    bool timeStart = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--no-start") {
            timeStart = false;
        } else if (arg == "--build" && value &&
                   (std::strcmp(value, "TOC") == 0 || std::strcmp(value, "NGF") == 0)) {
            toc = value[0] == 'T';
            ++i;
        } else if ((arg == "--runs" || arg == "--polls") && value && std::atoi(value) > 0) {
            (arg == "--runs" ? runs : polls) = std::atoi(value);
            ++i;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // The program under test is started with the display as given; the tool's own window
    // (metering) stays offscreen unless a platform is named.
    const QByteArray givenPlatform = qgetenv("QT_QPA_PLATFORM");
    const bool display =
        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const QByteArray childPlatform = !givenPlatform.isEmpty() ? givenPlatform
                                     : display                ? QByteArray()
                                                              : QByteArray("offscreen");
    if (givenPlatform.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Variant& variant = toc ? TocVariant() : NgfVariant();
    const QString simulator = locate(KX7_RELAY_SIM, "kx7-relay-sim");
    const QString program =
        toc ? locate(KX7_PROGRAM_TOC, "Tlntoc32") : locate(KX7_PROGRAM_NGF, "Kx7tln32");

    std::vector<Row> rows;
    bool failed = false;
    std::optional<StartFigures> started;
    if (timeStart) {
        started = timeProgramStart(program,
                                   childPlatform.isEmpty() ? nullptr : childPlatform.constData());
        failed = failed || !started;
    }

    std::vector<double> logon, logonFloor, send, sendFloor, get, getFloor;
    for (int run = 0; run < runs; ++run) {
        const auto figures = timeLinkSession(simulator, variant);
        if (!figures) {
            failed = true;
            break;
        }
        logon.push_back(figures->logon);
        logonFloor.push_back(figures->logonFloor);
        send.push_back(figures->send);
        sendFloor.push_back(figures->sendFloor);
        get.push_back(figures->get);
        getFloor.push_back(figures->getFloor);
    }
    if (!logon.empty()) {
        rows.push_back(ratioRow(QStringLiteral("Logon (GETOPTIONS to settings end)"), median(logon),
                                median(logonFloor)));
        rows.push_back(ratioRow(QStringLiteral("Send To Relay (first line to echo)"), median(send),
                                median(sendFloor)));
        rows.push_back(ratioRow(QStringLiteral("Get From Relay (S to settings end)"), median(get),
                                median(getFloor)));
    }
    if (const auto jitter = timeMeteringPolls(simulator, variant, polls)) {
        rows.push_back({QStringLiteral("Metering poll jitter (%1 polls)").arg(polls), *jitter,
                        std::nullopt, QStringLiteral("ms"), QStringLiteral("< 20 ms"),
                        *jitter < kJitterTargetMs});
    } else {
        failed = true;
    }
    if (started) {
        rows.push_back(
            {QStringLiteral("Start to splash shown (%1)")
                 .arg(QString::fromLatin1(childPlatform.isEmpty() ? "display" : childPlatform)),
             started->splashMs, std::nullopt, QStringLiteral("ms"), u"-"_qs, std::nullopt});
        rows.push_back({QStringLiteral("Peak RSS of %1").arg(variant.programName),
                        started->peakRssMb, std::nullopt, QStringLiteral("MB"),
                        QStringLiteral("< 60 MB"), started->peakRssMb < kRssTargetMb});
    }
    std::printf("kx7-timing: %s against kx7-relay-sim --pace (%.2f ms a character), median of "
                "%d runs\n",
                qPrintable(variant.programName), kCharacterMs, int(logon.size()));
    printTable(rows);
    if (failed)
        return 2;
    return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.met.value_or(true); })
               ? 0
               : 1;
}
