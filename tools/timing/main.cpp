// kx7-timing: times the relay dialogue end to end against the paced simulator, kx7 read and
// send, and the start of the real program beside a minimal Qt program. Each exchange runs the
// real link engine (RelayLink over CommPort and QSerialPort) on the simulator's pseudo-terminal
// and is printed with its floor: the time the wire needs for the characters on its critical path
// at the simulator's pace (10 bits at 2400 baud, 4.17 ms a character), plus the waits the
// dialogue itself requires. The simulator starts a reply once it has read the line that asks for
// it, so every moment the program takes between a reply and its next command shows. A
// pseudo-terminal hands the program's own writes to the simulator at once; the program itself
// starts each pause only once its command would be on a 2400-baud line, so the characters of a
// command ahead of a pause are part of the floor. The program's share of an exchange is the time
// from a reply's last byte read to the next command's first byte written (or to the exchange's
// end), leaving out the pauses the dialogue requires.
//
// Exit code: 0 when every exchange met its target, 1 when one missed, 2 when one could not run.

#include "app/mainwindow.h"
#include "consolehost.h"
#include "link/linktrace.h"
#include "link/relaylink.h"
#include "relaysim/launch.h"
#include "variants/variant.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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
constexpr double kSendRatioTarget = 1.01;
constexpr double kCliRatioTarget = 1.03;
constexpr double kStartRatioTarget = 1.15;
constexpr double kJitterTargetMs = 20.0;
constexpr double kRssTargetMb = 60.0;
// The logon's own waits: 500 ms after GETOPTIONS, 300 ms after RMTDMPEN=0.
constexpr double kOptionsWaitMs = 500.0;
constexpr double kDataDumpWaitMs = 300.0;
// Closing: BYE, then 500 ms before the port closes.
constexpr double kCloseWaitMs = 500.0;
const QString kBanner = QStringLiteral("\rKX7TLN PROGRAMMING UTILITY ENTERED\r");

// The line time of a command the program writes with its CR LF ahead of a pause.
double commandMs(const char* command) {
    return double(std::strlen(command) + 2) * kCharacterMs;
}

// The described dialogue's floors, beyond the relay's replies.
const double kLogonPausesMs =
    commandMs("GETOPTIONS") + kOptionsWaitMs + commandMs("RMTDMPEN=0") + kDataDumpWaitMs;
const double kCloseFloorMs = commandMs("BYE") + kCloseWaitMs;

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
    std::optional<bool> met;     // none: no target
    std::optional<double> share; // ms: the program's own time between replies and commands
};

QString buildName(const Variant& variant) {
    return variant.isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF");
}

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The figures of one timed session by name, in ms.
using Figures = std::map<std::string, double>;

// Medians of the same figure over several runs.
class Medians {
public:
    void add(const std::string& name, double value) { m_values[name].push_back(value); }
    [[nodiscard]] double operator[](const char* name) const { return median(m_values.at(name)); }
    [[nodiscard]] bool empty() const { return m_values.empty(); }

private:
    std::map<std::string, std::vector<double>> m_values;
};

// Runs a timed session `runs` times and keeps each figure's values; false when one could not run.
bool timeRuns(int runs, Medians& medians, const std::function<std::optional<Figures>()>& session) {
    for (int run = 0; run < runs; ++run) {
        const auto figures = session();
        if (!figures)
            return false;
        for (const auto& [name, value] : *figures)
            medians.add(name, value);
    }
    return true;
}

// Sees the link's bytes as they pass, and hands them on to the link's own trace: the program's
// own time between a reply read and the next command written. The end of a pause the dialogue
// requires restarts the count, as does the start of an exchange.
class ShareClock : public LinkObserver {
public:
    explicit ShareClock(LinkObserver& next) : m_next(next) {}
    void sent(const QByteArray& bytes) override {
        settle();
        m_next.sent(bytes);
    }
    void received(const QByteArray& bytes) override {
        m_since = Clock::now();
        m_next.received(bytes);
    }
    void pauseEnded() {
        if (m_since)
            m_since = Clock::now();
    }
    // Starts an exchange: nothing read so far counts.
    void start() {
        m_since.reset();
        m_shareMs = 0;
    }
    // Ends an exchange: the time since the last reply counts too. The program's share so far.
    double finish(Clock::time_point end) {
        if (m_since)
            m_shareMs += std::chrono::duration<double, std::milli>(end - *m_since).count();
        m_since.reset();
        return m_shareMs;
    }

private:
    void settle() {
        if (m_since)
            m_shareMs += msSince(*m_since);
        m_since.reset();
    }

    LinkObserver& m_next;
    std::optional<Clock::time_point> m_since;
    double m_shareMs = 0;
};

// One session: logon, Send To Relay of every line, Get From Relay, close.
std::optional<Figures> timeLinkSession(const QString& simulator, const Variant& variant) {
    Simulator relay(simulator, {QStringLiteral("--build"), buildName(variant)});
    if (relay.device().isEmpty()) {
        std::fprintf(stderr, "kx7-timing: the simulator %s did not start\n", qPrintable(simulator));
        return std::nullopt;
    }
    qputenv("KX7_COMM1", relay.device().toLocal8Bit());
    ConsoleHost host(variant);
    host.printMessages = true;
    QTimer pauses; // the link's delay timer, watched for the end of each pause
    pauses.setTimerType(Qt::PreciseTimer);
    RelayLink link(host, &pauses);
    ShareClock share(link.trace());
    link.port().setObserver(&share);
    QObject::connect(&pauses, &QTimer::timeout, [&share] { share.pauseEnded(); });
    Figures figures;

    // Logon: GETOPTIONS to the end of the settings reply.
    const auto logonStart = Clock::now();
    share.start();
    link.openLink(1);
    if (!runUntil([&] { return host.openAt.has_value(); }, 15000) ||
        !link.relaySettingsReceived()) {
        std::fprintf(stderr, "kx7-timing: the logon did not end with the relay's settings\n");
        return std::nullopt;
    }
    figures["logon"] = std::chrono::duration<double, std::milli>(*host.openAt - logonStart).count();
    figures["logonShare"] = share.finish(*host.openAt);
    const QString reply = settingsReplyOf(link);
    // The options reply arrives within its 500 ms wait and the data-dump reply within its
    // 300 ms: the commands and their waits stand on the critical path, then the banner and the
    // settings reply.
    figures["logonFloor"] = kLogonPausesMs + double(kBanner.size() + reply.size()) * kCharacterMs;

    // Send To Relay: the first line to the last echo.
    const auto sendStart = Clock::now();
    share.start();
    link.SendToRelay();
    if (host.lastMessage != QStringLiteral("Transmit Confirmed") ||
        link.lastPass().confirmed.size() != link.lastPass().sent.size()) {
        std::fprintf(stderr, "kx7-timing: Send To Relay was not confirmed\n");
        return std::nullopt;
    }
    figures["send"] = std::chrono::duration<double, std::milli>(host.messageAt - sendStart).count();
    figures["sendShare"] = share.finish(host.messageAt);
    for (const QString& line : link.lastPass().sent)
        figures["sendFloor"] += double(line.size() + 1) * kCharacterMs; // echoed up to its CR

    // Get From Relay: S to the end of the settings reply.
    const auto getStart = Clock::now();
    share.start();
    if (!link.readSettings()) {
        std::fprintf(stderr, "kx7-timing: Get From Relay brought no settings\n");
        return std::nullopt;
    }
    const auto getEnd = Clock::now();
    figures["get"] = std::chrono::duration<double, std::milli>(getEnd - getStart).count();
    figures["getShare"] = share.finish(getEnd);
    figures["getFloor"] = double(settingsReplyOf(link).size()) * kCharacterMs;

    host.printMessages = false; // the relay's answer to BYE is no news
    link.closeLink();
    return figures;
}

// kx7 read (to a file) and kx7 send of that file, each from its start to its exit, against one
// simulator. The floor: the logon's, the echoes of the lines sent, and the close.
std::optional<Figures> timeCliSession(const QString& cli, const QString& simulator,
                                      const Variant& variant, double logonFloor) {
    Simulator relay(simulator, {QStringLiteral("--build"), buildName(variant)});
    if (relay.device().isEmpty())
        return std::nullopt;
    QTemporaryDir home; // the tool's store, as-found copies and transfer record stay out of ours
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KX7_COMM1"), relay.device());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    const auto run = [&](const QStringList& arguments,
                         QByteArray* output) -> std::optional<double> {
        QProcess process;
        process.setProcessEnvironment(environment);
        const auto start = Clock::now();
        process.start(cli, arguments);
        const bool ended = process.waitForFinished(30000);
        const double ms = msSince(start);
        if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(2000);
            std::fprintf(stderr, "kx7-timing: kx7 %s failed (exit %d):\n%s\n",
                         qPrintable(arguments.join(u' ')), process.exitCode(),
                         process.readAllStandardError().constData());
            return std::nullopt;
        }
        if (output)
            *output = process.readAllStandardOutput();
        return ms;
    };
    const QStringList common{QStringLiteral("--port"), QStringLiteral("1"),
                             QStringLiteral("--build"), buildName(variant)};
    const QString file = home.filePath(QStringLiteral("relay.") + buildName(variant));
    Figures figures;
    const auto read =
        run(QStringList{QStringLiteral("read"), QStringLiteral("-o"), file} + common, nullptr);
    QByteArray json;
    const auto send =
        read ? run(QStringList{QStringLiteral("send"), file, QStringLiteral("--json")} + common,
                   &json)
             : std::nullopt;
    if (!send)
        return std::nullopt;
    figures["read"] = *read;
    figures["readFloor"] = logonFloor + kCloseFloorMs;
    figures["send"] = *send;
    figures["sendFloor"] = logonFloor + kCloseFloorMs;
    const QJsonArray sent = QJsonDocument::fromJson(json).object().value(u"sent"_qs).toArray();
    for (const auto& line : sent)
        figures["sendFloor"] += double(line.toString().size() + 1) * kCharacterMs;
    if (sent.isEmpty()) {
        std::fprintf(stderr, "kx7-timing: kx7 send sent nothing:\n%s\n", json.constData());
        return std::nullopt;
    }
    return figures;
}

// Metering on the real main window: the spread of the relay's SNAPSHOT times around 1 s.
std::optional<double> timeMeteringPolls(const QString& simulator, const Variant& variant,
                                        int polls) {
    Simulator relay(simulator, {QStringLiteral("--build"), buildName(variant)});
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
    // A box the window raises waits for a click that never comes: it is told, closed and the run
    // counted as failed, so the tool ends instead of waiting for good.
    bool boxShown = false;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&boxShown] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        const auto* message = qobject_cast<QMessageBox*>(box);
        std::fprintf(stderr, "kx7-timing: the window showed \"%s\": %s\n",
                     qPrintable(box->windowTitle()),
                     message ? qPrintable(message->text().replace(u"\r\n"_qs, u" "_qs)) : "");
        boxShown = true;
        box->close();
    });
    boxes.start(500);
    window.link().openLink(1);
    QAction* meter = window.menuAction(QStringLiteral("mnuMeterStartViewMeteringData"));
    // As an engineer would, start once the logon's settings are in: a start in the middle of
    // that reply cuts it, and the window says the settings could not be read.
    if (!meter || !runUntil(
                      [&] {
                          return meter->isEnabled() && meter->isVisible() &&
                                 window.link().relaySettingsReceived();
                      },
                      15000)) {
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
    if (!polled || boxShown || times.size() < 2) {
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

// Starts the program, times it to its splash's first paint, lets it run on for `stay` (past the
// splash to its main window, for its memory), ends it with SIGTERM and takes its peak resident
// memory.
std::optional<StartFigures> timeProgramStart(const QString& program, const char* platform,
                                             std::chrono::milliseconds stay) {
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
    if (shownNs)
        std::this_thread::sleep_for(stay);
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

void printTable(const std::vector<Row>& rows) {
    std::printf("%-40s %10s %10s %7s %9s %4s %9s\n", "exchange", "measured", "floor", "ratio",
                "target", "met", "program");
    for (const Row& row : rows) {
        const QString measured = QString::number(row.measured, 'f', 1) + u' ' + row.unit;
        const QString floor =
            row.floor ? QString::number(*row.floor, 'f', 1) + QStringLiteral(" ms") : u"-"_qs;
        const QString ratio =
            row.floor ? QString::number(row.measured / *row.floor, 'f', 3) + u'x' : u"-"_qs;
        const char* met = !row.met ? "-" : *row.met ? "yes" : "NO";
        const QString share =
            row.share ? QString::number(*row.share, 'f', 1) + QStringLiteral(" ms") : u"-"_qs;
        std::printf("%-40s %10s %10s %7s %9s %4s %9s\n", qPrintable(row.exchange),
                    qPrintable(measured), qPrintable(floor), qPrintable(ratio),
                    qPrintable(row.target), met, qPrintable(share));
    }
}

Row ratioRow(const QString& exchange, double measured, double floor, double target,
             std::optional<double> share = std::nullopt) {
    return {exchange,
            measured,
            floor,
            QStringLiteral("ms"),
            QStringLiteral("<= %1x").arg(target, 0, 'f', 2),
            measured <= floor * target,
            share};
}

const char kUsage[] =
    "usage: kx7-timing [--build TOC|NGF] [--runs N] [--polls N] [--starts N] [--no-start]\n"
    "                  [--start-only]\n"
    "  --build     which relay and program (default TOC: Tlntoc32 against a TOC relay)\n"
    "  --runs      link sessions and kx7 read and send timed; the median of each is printed\n"
    "              (default 3)\n"
    "  --polls     metering polls timed (default 20)\n"
    "  --starts    starts of the program and of the minimal Qt program, in turn (default 9)\n"
    "  --no-start  leave out the program's start and memory\n"
    "  --start-only  time only the starts beside the minimal Qt program (no relay, no memory)\n";

} // namespace
} // namespace kx7

int main(int argc, char** argv) {
    using namespace kx7;
    bool toc = true;
    int runs = 3;
    int polls = 20;
    int starts = 9;
    bool timeStart = true;
    bool startOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--no-start") {
            timeStart = false;
        } else if (arg == "--start-only") {
            startOnly = true;
        } else if (arg == "--build" && value &&
                   (std::strcmp(value, "TOC") == 0 || std::strcmp(value, "NGF") == 0)) {
            toc = value[0] == 'T';
            ++i;
        } else if ((arg == "--runs" || arg == "--polls" || arg == "--starts") && value &&
                   std::atoi(value) > 0) {
            (arg == "--runs" ? runs : arg == "--polls" ? polls : starts) = std::atoi(value);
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
    const char* platform = childPlatform.isEmpty() ? nullptr : childPlatform.constData();

    std::vector<Row> rows;
    bool failed = false;
    // The program and the minimal Qt program in turn, so both meet the same load.
    Medians start;
    std::optional<StartFigures> memory;
    if (timeStart) {
        const QString minimal = locate(KX7_MINIMAL, "kx7-timing-minimal");
        for (int i = 0; i < starts && !failed; ++i) {
            const auto yardstick = timeProgramStart(minimal, platform, {});
            const auto started = timeProgramStart(program, platform, {});
            failed = !yardstick || !started;
            if (!failed) {
                start.add("minimal", yardstick->splashMs);
                start.add("program", started->splashMs);
            }
        }
        // Past the 5 s splash the main window stands: its memory counts too.
        if (!startOnly) {
            memory = timeProgramStart(program, platform, std::chrono::seconds(7));
            failed = failed || !memory;
        }
    }
    if (startOnly)
        runs = 0;

    Medians link;
    failed = !timeRuns(runs, link, [&] { return timeLinkSession(simulator, variant); }) || failed;
    if (!link.empty()) {
        rows.push_back(ratioRow(QStringLiteral("Logon (GETOPTIONS to settings end)"), link["logon"],
                                link["logonFloor"], kRatioTarget, link["logonShare"]));
        rows.push_back(ratioRow(QStringLiteral("Send To Relay (first line to echo)"), link["send"],
                                link["sendFloor"], kSendRatioTarget, link["sendShare"]));
        rows.push_back(ratioRow(QStringLiteral("Get From Relay (S to settings end)"), link["get"],
                                link["getFloor"], kRatioTarget, link["getShare"]));
        const QString cli = locate(KX7_CLI, "kx7");
        Medians commands;
        failed = !timeRuns(runs, commands, [&] {
            return timeCliSession(cli, simulator, variant, link["logonFloor"]);
        }) || failed;
        if (!commands.empty()) {
            rows.push_back(ratioRow(QStringLiteral("kx7 read (start to exit)"), commands["read"],
                                    commands["readFloor"], kCliRatioTarget));
            rows.push_back(ratioRow(QStringLiteral("kx7 send (start to exit)"), commands["send"],
                                    commands["sendFloor"], kCliRatioTarget));
        }
    }
    // The relay's metering comes only with the rest of the relay's timings.
    const auto jitter =
        startOnly ? std::optional<double>() : timeMeteringPolls(simulator, variant, polls);
    if (jitter) {
        rows.push_back({QStringLiteral("Metering poll jitter (%1 polls)").arg(polls), *jitter,
                        std::nullopt, QStringLiteral("ms"), QStringLiteral("< 20 ms"),
                        *jitter < kJitterTargetMs, std::nullopt});
    } else if (!startOnly) {
        failed = true;
    }
    if (!start.empty()) {
        rows.push_back(ratioRow(QStringLiteral("Start to first paint (%1; floor: minimal)")
                                    .arg(QString::fromLatin1(platform ? platform : "display")),
                                start["program"], start["minimal"], kStartRatioTarget));
    }
    if (memory) {
        rows.push_back({QStringLiteral("Peak RSS of %1").arg(variant.programName),
                        memory->peakRssMb, std::nullopt, QStringLiteral("MB"),
                        QStringLiteral("< 60 MB"), memory->peakRssMb < kRssTargetMb, std::nullopt});
    }
    std::printf("kx7-timing: %s against kx7-relay-sim --pace (%.2f ms a character), median of "
                "%d runs, %d starts in turn with a minimal Qt program\n",
                qPrintable(variant.programName), kCharacterMs, runs, timeStart ? starts : 0);
    printTable(rows);
    if (failed)
        return 2;
    return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.met.value_or(true); })
               ? 0
               : 1;
}
