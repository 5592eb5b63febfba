#include "commands.h"

#include "consolehost.h"
#include "editor/settingscheck.h"
#include "library/recorder.h"
#include "library/sqlitestore.h"
#include "librarycommands.h"
#include "link/portdevice.h"
#include "link/relaylink.h"
#include "link/transferrecord.h"
#include "link/transfertools.h"
#include "metering/meterrecord.h"
#include "meterrows.h"
#include "output.h"
#include "report/settingsreport.h"
#include "settings/comparison.h"
#include "settings/elements.h"
#include "settings/settingsfile.h"
#include "settings/textutil.h"
#include "stopsignals.h"
#include "store/inistore.h"
#include "teamlibrary.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace kx7::cli {
namespace {

// Work that takes more than a second says what it is doing, but only to a person watching.
void progress(const QString& text) {
    if (::isatty(STDERR_FILENO))
        note(text + QStringLiteral(" ..."));
}

// The settings library of a read, send or verify: each settings set the session reads or
// sends is recorded at once. A library that cannot be used costs one warning line; the command
// goes on as without it.
class CliLibrary final : public library::RecordingJournal {
public:
    explicit CliLibrary(const QString& relay)
        : RecordingJournal(
              library::localOrigin(QStringLiteral("kx7"), QStringLiteral(KX7_PACKAGE_VERSION)),
              [this] { return m_host ? m_host->programmingCode() : QString(); }) {
        setRelayName(relay);
    }
    void attach(const LinkHost* host) { m_host = host; }

    // "library": {"recorded", "relay", "snapshot", "notice", "error", "server", "shared",
    // "sharedError"}.
    [[nodiscard]] QJsonObject json() const {
        return {{QStringLiteral("recorded"), m_recorded},
                {QStringLiteral("relay"), m_relay},
                {QStringLiteral("snapshot"), m_snapshot},
                {QStringLiteral("notice"), m_notice},
                {QStringLiteral("error"), m_error},
                {QStringLiteral("server"), m_server},
                {QStringLiteral("shared"), m_shared},
                {QStringLiteral("sharedError"), m_sharedError}};
    }

    // Once the relay dialogue is over (it never waits for the server): what this library has
    // not shared goes to the team library of the build's store, when one is configured and
    // this run recorded something. A fault costs one line; the snapshots wait for the next sync.
    void share() {
        if (m_shareTried || !m_recorded || !m_error.isEmpty())
            return;
        m_shareTried = true;
        const QString url = library::configuredServer();
        if (url.isEmpty())
            return;
        const library::SyncResult result =
            syncWithTeam(m_store, url, library::SyncDirection::PushOnly);
        m_server = result.server;
        m_shared = result.ok();
        m_sharedError = result.message.simplified();
        if (!m_shared)
            note(QStringLiteral("warning: ") + m_sharedError);
    }

protected:
    void submit(const library::SnapshotRecord& snapshot) override {
        if (!m_error.isEmpty())
            return; // said once; the rest of the run goes without the library
        if (!m_store.isOpen()) {
            const library::OpenResult opened = m_store.open();
            if (!opened.ok)
                return unusable(opened.reason);
        }
        const library::Recorded done = library::recordSnapshot(m_store, snapshot);
        noteRecorded(done);
        if (!done.result.ok)
            return unusable(done.result.error);
        m_recorded = true;
        m_snapshot = double(done.result.snapshotId);
        m_relay = done.relayDisplayName;
        if (!done.result.notice.isEmpty() && done.result.notice != m_notice) {
            m_notice = done.result.notice;
            note(m_notice);
        }
    }

private:
    void unusable(const QString& reason) {
        m_error = reason;
        note(QStringLiteral("warning: the settings library cannot be used, nothing more is "
                            "recorded in it: ") +
             QString(reason).replace(u'\n', u' '));
    }

    library::SqliteStore m_store;
    const LinkHost* m_host = nullptr;
    bool m_recorded = false;
    double m_snapshot = 0;
    QString m_relay;
    QString m_notice;
    QString m_error;
    bool m_shareTried = false;
    QString m_server;
    bool m_shared = false;
    QString m_sharedError;
};

// The library of the running read, send or verify; nullptr for other commands.
CliLibrary* g_library = nullptr;

int stopSignal();

void outJson(QJsonObject object) {
    if (g_library) {
        if (!stopSignal())
            g_library->share(); // what it did belongs in the result
        object.insert(QStringLiteral("library"), g_library->json());
    }
    setJsonResult(object);
}

// "-" names stdin as a file to read and stdout as a file to write.
const QString kStdio = QStringLiteral("-");

struct Options {
    QString command;
    QStringList files;
    int port = 0;
    QString build;
    QString output;
    QString pdf;
    QString title;
    QString serial;
    QString codeFile;
    QString csv;
    QString field;
    QString since;
    QStringList given; // the options given, by long name
    QString relay;
    double seconds = 10;
    bool changed = false;
    bool verify = false;
    bool json = false;
    bool server = false;
};

const Variant* variantNamed(const QString& build) {
    if (build.compare(QStringLiteral("TOC"), Qt::CaseInsensitive) == 0)
        return &TocVariant();
    if (build.compare(QStringLiteral("NGF"), Qt::CaseInsensitive) == 0)
        return &NgfVariant();
    return nullptr;
}

// The build a settings file's extension names: .TOC or .TLN in any letter case.
const Variant* variantOfFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QStringLiteral("TOC"), Qt::CaseInsensitive) == 0)
        return &TocVariant();
    if (suffix.compare(QStringLiteral("TLN"), Qt::CaseInsensitive) == 0)
        return &NgfVariant();
    return nullptr;
}

// "TOC (Tlntoc32)": how a message names a build.
QString buildName(const Variant& variant) {
    return (variant.isToc() ? QStringLiteral("TOC (") : QStringLiteral("NGF (")) +
           variant.programName + u')';
}

class UsageError {
public:
    explicit UsageError(QString text) : m_text(std::move(text)) {}
    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

// A failure found by a helper deep in a command: its message has been said; the command ends
// with the code.
class Failure {
public:
    explicit Failure(int code) : m_code(code) {}
    [[nodiscard]] int code() const { return m_code; }

private:
    int m_code;
};

// The build a command works in, and whether the user (or the file) named it: a build only
// assumed gives way to the relay's.
struct Build {
    const Variant* variant = &TocVariant();
    bool named = false;
    QString namedBy; // "--build NGF", "the file name unit.TOC", "its NGF line"
};

// --build, else the extension of the files (all of one build), else the time-over-current build.
Build chooseBuild(const Options& options, const QStringList& files) {
    if (!options.build.isEmpty()) {
        if (const Variant* named = variantNamed(options.build))
            return {named, true, QStringLiteral("--build ") + options.build.toUpper()};
        throw UsageError(QStringLiteral("--build takes TOC or NGF, not \"%1\"").arg(options.build));
    }
    Build chosen;
    for (const QString& file : files) {
        const Variant* v = variantOfFile(file);
        if (v && chosen.named && v != chosen.variant)
            throw UsageError(QStringLiteral("the files are of different builds; name one with "
                                            "--build"));
        if (v)
            chosen = {v, true, QStringLiteral("the file name ") + QFileInfo(file).fileName()};
    }
    return chosen;
}

// A settings file as File > Open reads it: the lines as read, then sorted by the build's keys.
struct SettingsFile {
    QString path; // as given; "-" for stdin
    QStringList lines;
    SettingsText text{TocVariant()};

    [[nodiscard]] QString name() const {
        return path == kStdio ? QStringLiteral("standard input") : path;
    }
};

// The build whose current element (OC or NGF) the file's lines name; nullptr when none. A file
// naming both is refused.
const Variant* buildOfLines(const SettingsFile& file) {
    const Variant* found = nullptr;
    for (const QString& line : file.lines.mid(0, kFileLineCount)) {
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? QString() : trimBlanks(line.left(eq));
        for (const Variant* v : {&TocVariant(), &NgfVariant()}) {
            if (key != v->element5Keyword)
                continue;
            if (found && found != v) {
                err(file.name() + QStringLiteral(": refused, it holds both an OC and an NGF line"));
                throw Failure(kRefused);
            }
            found = v;
        }
    }
    return found;
}

// Reads the file with the window's own reader and gives the window's verdict: a file File >
// Open refuses ("File Input Error") is refused here (exit 3), one that cannot be opened is a
// file that cannot be read (exit 2).
SettingsFile readSettingsFile(const QString& path) {
    SettingsFile file;
    file.path = path;
    QFile device;
    const bool opened = path == kStdio
                            ? device.open(stdin, QIODevice::ReadOnly)
                            : (device.setFileName(path), device.open(QIODevice::ReadOnly));
    if (!opened) {
        err(file.name() + QStringLiteral(": ") + device.errorString());
        throw Failure(kUsage);
    }
    SettingsText scratch(TocVariant());
    if (readSettingsFrom(device, scratch, &file.lines) != FileRead::Read) {
        err(file.name() + QStringLiteral(": refused, not a settings file (File Input Error: "
                                         "Error in reading data from file.)"));
        throw Failure(kRefused);
    }
    return file;
}

// Sorts the file's lines into entries of `variant`; refuses a file that names none of them, or
// whose current element is the other build's.
void sortLines(SettingsFile& file, const Variant& variant) {
    if (const Variant* lines = buildOfLines(file); lines && lines != &variant) {
        err(file.name() + QStringLiteral(": refused, its %1 line is of the %2 build, not of the "
                                         "%3 build")
                              .arg(lines->element5Keyword, buildName(*lines), buildName(variant)));
        throw Failure(kRefused);
    }
    file.text = SettingsText(variant);
    StoreFileLines(file.text, file.lines);
    const auto& entries = file.text.SettingsLines;
    if (std::all_of(entries.begin(), entries.begin() + kSettableElements,
                    [](const QString& line) { return line.isEmpty(); })) {
        err(file.name() + QStringLiteral(": refused, it holds no settings line"));
        throw Failure(kRefused);
    }
}

// The settings files of a command and their build: --build, else the files' names, else the
// current element their lines name, else TOC.
Build readSettingsFiles(const Options& options, std::vector<SettingsFile>& files) {
    Build build = chooseBuild(options, options.files);
    for (const QString& path : options.files)
        files.push_back(readSettingsFile(path));
    if (!build.named) {
        for (const SettingsFile& file : files) {
            if (const Variant* v = buildOfLines(file)) {
                build = {v, true, QStringLiteral("its %1 line").arg(v->element5Keyword)};
                break;
            }
        }
    }
    for (SettingsFile& file : files)
        sortLines(file, *build.variant);
    return build;
}

// The build's defaults with the file's entries over them, decoded into `record`: what the
// window's editor holds after File > Open.
SettingsText withDefaults(const SettingsText& file, SettingsRecord& record) {
    SettingsText text(*file.variant);
    LoadDefaultSettings(text);
    for (int i = 0; i < kSettableElements; ++i)
        if (!file.SettingsLines[std::size_t(i)].isEmpty())
            text.SettingsLines[std::size_t(i)] = file.SettingsLines[std::size_t(i)];
    DecodeSettings(text, record);
    return text;
}

QJsonObject problemJson(const SettingsProblem& problem, const Variant& variant) {
    return {{QStringLiteral("element"), ElementKeywords(variant).value(problem.element)},
            {QStringLiteral("box"), problem.box},
            {QStringLiteral("text"), problem.text}};
}

QJsonValue sideJson(const std::optional<QString>& side) {
    return side ? QJsonValue(*side) : QJsonValue(QJsonValue::Null);
}

QJsonArray differencesJson(const SettingsComparison& comparison, const Variant& variant,
                           const QString& first, const QString& second) {
    QJsonArray list;
    for (const ComparedField* f : comparison.differences())
        list.append(
            QJsonObject{{QStringLiteral("element"), ElementKeywords(variant).value(f->element)},
                        {QStringLiteral("field"), f->name},
                        {first, sideJson(f->first)},
                        {second, sideJson(f->second)}});
    return list;
}

void printDifferences(const SettingsComparison& comparison) {
    QString text;
    for (const ComparedField* f : comparison.differences())
        text += comparedFieldText(*f) + u'\n';
    out(text);
}

// The range and order check of a file as the editor would hold it; every element is checked.
std::vector<SettingsProblem> checkFile(const SettingsText& file) {
    MemoryRecord record;
    withDefaults(file, record);
    return checkSettings(*file.variant, record, [](int) { return true; });
}

// Runs the event loop until `done` holds; false when `ms` passed first. Every wait of the tool
// is one of these or one of the link's own bounded waits. `done` is asked after every event,
// so what follows starts as soon as it holds.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer bound; // wakes the loop when nothing else does
    bound.setSingleShot(true);
    bound.start(ms);
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The programming code for a session with a relay of `variant`. From here on the store is the
// build's, where the window keeps its code and port devices.
QString readCode(const Options& options, const Variant& variant) {
    useStoreOf(variant.programName);
    keepOutOfCoreDumps(); // from here on the process holds the code
    if (options.codeFile.isEmpty())
        return ReadIniValue(QStringLiteral("Relay"), QStringLiteral("ProgrammingCode"));
    QFile file(options.codeFile);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(options.codeFile + QStringLiteral(": the code file cannot be read"));
    QString line = fromRelayBytes(file.readLine(kIniValueLimit + 2));
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return trimBlanks(line);
}

// The stop signals while a link command runs; nullptr otherwise.
StopSignals* g_stop = nullptr;

int stopSignal() {
    return g_stop ? g_stop->received() : 0;
}

// One relay session: logon with the settings read, the tools, and the goodbye. A stop signal
// ends it after the line in progress, with the goodbye the window's exit says.
class Session {
public:
    Session(const Variant& variant, const QString& code)
        : host(variant, code), link(host), tools(link, host) {
        if (g_library) {
            g_library->attach(&host);
            host.setJournal(g_library);
        }
        // Connected before any send pass connects its own wait: this runs first, once the line
        // in progress has been judged (or the pass has ended otherwise).
        QObject::connect(&link, &RelayLink::lineSettled, &link, [this] {
            if (m_stopAfterLine)
                stopNow();
        });
        // After the link's own "Communication Lost", which says it.
        QObject::connect(&link.port(), &CommPort::lost, &link, [this] { m_lossSaid = true; });
        QObject::connect(&link, &RelayLink::settingsRefused, &link,
                         [this](const QString& problem) { m_refusal = problem; });
        if (g_stop)
            g_stop->onStop = [this](int signal) { stop(signal); };
    }
    ~Session() {
        if (g_stop)
            g_stop->onStop = nullptr;
        awaitLossReport();
        close();
        if (g_library)
            g_library->attach(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False, with the reason on stderr, when the port does not open or no whole settings reply
    // arrives; `refusal` says what was therefore not done.
    bool logOn(int port, const QString& refusal) {
        if (stopSignal())
            return false;
        const QString device = portDevice(port);
        progress(QStringLiteral("logging on to port %1 (%2)")
                     .arg(port)
                     .arg(device.isEmpty() ? portDeviceProblem(port) : device));
        link.openLink(port);
        if (host.state() == LinkState::Failed) {
            err(QStringLiteral("port %1 could not be opened: %2")
                    .arg(port)
                    .arg(link.port().openError()));
            return false;
        }
        // The logon timer of the link ends the logon after kSettingsReplyMs at most.
        waitFor([&] { return host.state() != LinkState::LoggingOn || !link.isOpen(); },
                RelayLink::kSettingsReplyMs + 1000);
        awaitLossReport();
        if (!link.isOpen() || stopSignal())
            return false; // the lost connection has been reported
        if (link.codeRefused()) {
            err(QStringLiteral("the relay on port %1 (%2) did not accept the programming code")
                    .arg(port)
                    .arg(link.port().deviceName()));
            return false;
        }
        if (!link.relaySettingsReceived() && !m_refusal.isEmpty()) {
            err(QStringLiteral("the settings reply of the relay on port %1 (%2) is incomplete or "
                               "cannot be read (%3); %4")
                    .arg(port)
                    .arg(link.port().deviceName(), m_refusal, refusal));
            return false;
        }
        if (!link.relaySettingsReceived()) {
            err(unreadSettingsText(port));
            return false;
        }
        return true;
    }

    // Why the logon read no settings: what arrived, if anything (a refused reply's reason is
    // on stderr already).
    QString unreadSettingsText(int port) {
        const QString relay =
            QStringLiteral("the relay on port %1 (%2)").arg(port).arg(link.port().deviceName());
        const int seconds = RelayLink::kSettingsReplyMs / 1000;
        switch (link.settingsRead()) {
        case RelayLink::SettingsRead::Refused:
            return QStringLiteral("the settings %1 sent could not be read").arg(relay);
        case RelayLink::SettingsRead::Unfinished:
            return QStringLiteral("the settings of %1 were still arriving after %2 seconds")
                .arg(relay)
                .arg(seconds);
        case RelayLink::SettingsRead::NothingArrived:
            return QStringLiteral("no settings from %1 within %2 seconds").arg(relay).arg(seconds);
        default:
            return QStringLiteral("no settings from ") + relay;
        }
    }

    // The file's entries over the relay's settings, as the editor after File > Open would send;
    // returns the lines a send would write (elements the relay lacks left out).
    SettingsText loadIntoEditor(const SettingsText& file) {
        for (int i = 0; i < kSettableElements; ++i)
            if (!file.SettingsLines[std::size_t(i)].isEmpty())
                host.settings().SettingsLines[std::size_t(i)] = file.SettingsLines[std::size_t(i)];
        DecodeSettings(host.settings(), host.record());
        return tools.editorSettings();
    }

    // Verify Relay; its comparison is missing when no settings arrived (the link has said so).
    TransferResult verify() {
        progress(QStringLiteral("reading the relay's settings to verify"));
        return tools.verifyRelay();
    }

    void close() {
        host.setLeaving();
        if (link.isOpen())
            link.closeLink();
    }

    // The relay is of `relay`, not of the build the session began in. Logging on is the same in
    // both builds: its reply is taken again in the relay's build, whose store is used from now
    // on (ratios, data folder), and nothing goes on the wire.
    void adoptBuild(const Variant& relay) {
        useStoreOf(relay.programName);
        host.useBuild(relay);
        link.retakeRelaySettings();
    }

    ConsoleHost host;
    RelayLink link;
    TransferTools tools;

private:
    // A vanished device stops counting as open at once, and the link says "Communication Lost"
    // (with the system's reason) from the event loop a moment later: that must not be skipped.
    void awaitLossReport() {
        waitFor([&] { return link.port().state() != CommPort::State::Lost || m_lossSaid; }, 1000);
    }

    void stop(int signal) {
        if (link.sendInProgress()) {
            note(QStringLiteral("%1: stopping after the line in progress").arg(signalName(signal)));
            m_stopAfterLine = true;
        } else {
            note(QStringLiteral("%1: stopping").arg(signalName(signal)));
            stopNow();
        }
    }

    // As the window's exit: every wait ends, goodbye, the port closed. What the tools were
    // doing returns at once and records what it did.
    void stopNow() {
        if (std::exchange(m_stopped, true))
            return;
        host.setLeaving();
        const bool open = link.isOpen();
        link.endAllWaits();
        link.sayGoodbye();
        link.port().close();
        if (open)
            note(QStringLiteral("said goodbye to the relay"));
    }

    bool m_stopAfterLine = false;
    bool m_stopped = false;
    bool m_lossSaid = false;
    QString m_refusal; // why the last settings reply was not taken
};

// Logs on in `build`. When the relay is of the other build, a build the user or the file named
// is refused (exit 3, `refusal` says what was not done); one only assumed gives way to the
// relay's, within the same session: a second logon would greet the relay twice, and a device
// server that takes one client at a time would refuse the quick reconnect.
std::unique_ptr<Session> logOnInBuild(const Options& options, int port, Build& build,
                                      const QString& refusal) {
    auto session = std::make_unique<Session>(*build.variant, readCode(options, *build.variant));
    if (!session->logOn(port, refusal))
        throw Failure(kLinkFailure);
    const Variant* relay = session->link.relayBuild();
    if (!relay) {
        err(QStringLiteral("the settings of the relay on port %1 name neither OC nor NGF: its "
                           "build is not known; %2")
                .arg(port)
                .arg(refusal));
        throw Failure(kLinkFailure);
    }
    if (relay == build.variant)
        return session;
    if (build.named) {
        err(QStringLiteral("refused: the relay on port %1 is of the %2 build, %3 names the %4 "
                           "build; %5")
                .arg(port)
                .arg(buildName(*relay), build.namedBy, buildName(*build.variant), refusal));
        throw Failure(kRefused);
    }
    build = {relay, true, QStringLiteral("the relay")};
    session->adoptBuild(*relay);
    return session;
}

void requirePort(const Options& options) {
    if (options.port < 1)
        throw UsageError(QStringLiteral("%1 needs --port N (1 to 4, or any port with a "
                                        "KX7_COMM<N> device)")
                             .arg(options.command));
}

void requireFiles(const Options& options, qsizetype count) {
    if (options.files.size() != count)
        throw UsageError(QStringLiteral("%1 takes %2 file name%3")
                             .arg(options.command)
                             .arg(count)
                             .arg(count == 1 ? QString() : QStringLiteral("s")));
    if (options.files.count(kStdio) > 1)
        throw UsageError(QStringLiteral("standard input (-) can be read only once"));
}

// read -o FILE: a settings file is written.
bool writesSettingsFile(const Options& options) {
    return options.command == u"read" && !options.output.isEmpty() && options.output != kStdio;
}

// The files whose names may name the build: the settings files read, or the one read writes.
QStringList namedFiles(const Options& options) {
    if (writesSettingsFile(options))
        return {options.output};
    if (options.command == u"ports" || options.command == u"read" || options.command == u"meter")
        return {};
    return options.files;
}

// What the command line alone tells against a command, in the order the command would meet it;
// checked before any file, device or Qt application is touched.
LibraryOptions libraryOptions(const Options& options) {
    return {options.files, options.given, options.port, options.build, options.output,
            options.field, options.since, options.json, options.server};
}

void checkArguments(const Options& options) {
    const QString& command = options.command;
    if (command == u"library") {
        if (const QString problem = libraryUsageProblem(libraryOptions(options));
            !problem.isEmpty())
            throw UsageError(problem);
        return;
    }
    if (command == u"check" || command == u"report" || command == u"send" || command == u"verify")
        requireFiles(options, 1);
    else if (command == u"compare")
        requireFiles(options, 2);
    if (command == u"send" || command == u"verify" || command == u"read" || command == u"meter")
        requirePort(options);
    if (command == u"meter" && options.seconds <= 0)
        throw UsageError(QStringLiteral("--seconds takes a number above 0"));
    if (command == u"read" && !options.files.isEmpty())
        throw UsageError(QStringLiteral("read takes no file name; write one with -o FILE"));
    if (command == u"read" && options.output == kStdio && options.json)
        throw UsageError(QStringLiteral("-o - and --json both write to stdout; choose one"));
    if (command == u"meter" && !options.files.isEmpty())
        throw UsageError(QStringLiteral("meter takes no file name; record to one with --csv OUT"));
    (void)chooseBuild(options, namedFiles(options));
}

// A file to be written, checked before the relay is disturbed: the file or its folder must be
// writable.
void requireWritable(const QString& path) {
    const QFileInfo info(path);
    QString problem;
    if (info.isDir()) {
        problem = QStringLiteral("it is a folder");
    } else {
        const bool file = info.exists() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
        errno = 0;
        const bool folder =
            ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) == 0;
        if (file || folder)
            return;
        problem = QString::fromLocal8Bit(std::strerror(errno));
    }
    err(path + QStringLiteral(": the settings file cannot be written: ") + problem);
    throw Failure(kUsage);
}

int portsCommand(const Options& options) {
    useStoreOf(chooseBuild(options, {}).variant->programName); // its [CommPort] Device<N>
    QJsonArray ports;
    QString text;
    for (int n = 1; n <= 4; ++n) {
        const QString device = portDevice(n);
        const QString caption = device.isEmpty() ? QStringLiteral("(%1)").arg(portDeviceProblem(n))
                                                 : portDeviceCaption(device);
        ports.append(QJsonObject{{QStringLiteral("port"), n},
                                 {QStringLiteral("device"), device},
                                 {QStringLiteral("access"), caption == device}});
        text += QStringLiteral("Comm %1  %2\n").arg(n).arg(caption);
    }
    QJsonArray present;
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        present.append(info.systemLocation());
        names << info.systemLocation();
    }
    if (options.json) {
        outJson({{QStringLiteral("ports"), ports}, {QStringLiteral("serialDevices"), present}});
        return kSuccess;
    }
    text += QStringLiteral("Serial devices present: ") +
            (names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))) + u'\n';
    out(text);
    return kSuccess;
}

int checkCommand(const Options& options) {
    std::vector<SettingsFile> files;
    const Variant& variant = *readSettingsFiles(options, files).variant;
    const auto problems = checkFile(files[0].text);
    if (options.json) {
        QJsonArray list;
        for (const SettingsProblem& p : problems)
            list.append(problemJson(p, variant));
        outJson({{QStringLiteral("file"), options.files[0]},
                 {QStringLiteral("build"), variant.programName},
                 {QStringLiteral("problems"), list}});
    } else {
        QString text;
        for (const SettingsProblem& p : problems)
            text += p.text + u'\n';
        out(text);
    }
    const QString count =
        files[0].name() + QStringLiteral(": ") + problemCountText(problems.size());
    problems.empty() ? note(count) : err(count);
    return problems.empty() ? kSuccess : kRefused;
}

int compareCommand(const Options& options) {
    std::vector<SettingsFile> files;
    const Variant& variant = *readSettingsFiles(options, files).variant;
    SettingsComparison comparison = compareSettings(files[0].text, files[1].text);
    // Between two files, an element only one of them names is a difference.
    for (ComparedField& field : comparison.fields)
        field.differs = field.differs || field.first.has_value() != field.second.has_value();
    if (options.json) {
        outJson({{QStringLiteral("first"), options.files[0]},
                 {QStringLiteral("second"), options.files[1]},
                 {QStringLiteral("build"), variant.programName},
                 {QStringLiteral("differences"),
                  differencesJson(comparison, variant, QStringLiteral("first"),
                                  QStringLiteral("second"))}});
    } else {
        printDifferences(comparison);
        note(differenceCountText(comparison.differenceCount()));
    }
    return comparison.differenceCount() > 0 ? kDifferences : kSuccess;
}

int reportCommand(const Options& options) {
    std::vector<SettingsFile> files;
    readSettingsFiles(options, files);
    QString title = options.title;
    QString serial = options.serial;
    // The same limits as the Print dialog's boxes.
    if (title.size() > kPrintTitleMax) {
        note(QStringLiteral("the title is cut to %1 characters").arg(kPrintTitleMax));
        title.truncate(kPrintTitleMax);
    }
    if (serial.size() > kPrintSerialNumberMax) {
        note(
            QStringLiteral("the serial number is cut to %1 characters").arg(kPrintSerialNumberMax));
        serial.truncate(kPrintSerialNumberMax);
    }
    MemoryRecord record;
    SettingsText settings = withDefaults(files[0].text, record);
    const QStringList lines =
        printoutLines(settings, record, QDateTime::currentDateTime(), title, serial);
    if (!options.pdf.isEmpty()) {
        if (!writePdf(options.pdf, lines)) {
            err(options.pdf + QStringLiteral(": the PDF file could not be written"));
            return kUsage;
        }
        if (options.json)
            outJson({{QStringLiteral("pdf"), options.pdf}});
        return kSuccess;
    }
    if (options.json)
        outJson({{QStringLiteral("lines"), QJsonArray::fromStringList(lines)}});
    else
        out(lines.join(u'\n') + u'\n');
    return kSuccess;
}

int readCommand(const Options& options) {
    const int port = options.port;
    const bool toFile = writesSettingsFile(options);
    Build build = chooseBuild(options, namedFiles(options));
    if (toFile)
        requireWritable(options.output);
    auto session = logOnInBuild(options, port, build, QStringLiteral("nothing was written"));
    const Variant& variant = *build.variant;
    // The logon took the reply only whole (every element the relay offers, each field as the
    // editor reads it); anything less has ended the command there.
    const SettingsText relay = session->link.relaySettings();
    QStringList lines;
    for (int i = 0; i < kSettableElements; ++i)
        if (const QString line = relayCommandLine(relay, i); !line.isEmpty())
            lines << line;
    const QString device = session->link.port().deviceName();
    session.reset(); // goodbye before the file is written
    if (stopSignal())
        return kLinkFailure;
    if (toFile && writeFileBytes(options.output, asFoundBytes(relay)) != FileWrite::Written) {
        err(options.output + QStringLiteral(": the settings file could not be written"));
        return kUsage;
    }
    if (options.output == kStdio) {
        outBytes(asFoundBytes(relay));
    } else if (options.json) {
        outJson({{QStringLiteral("port"), port},
                 {QStringLiteral("device"), device},
                 {QStringLiteral("build"), variant.programName},
                 {QStringLiteral("lines"), QJsonArray::fromStringList(lines)}});
    } else if (!toFile) {
        out(lines.join(u'\n') + u'\n');
    }
    return kSuccess;
}

// The refusal of a file the range and order check finds fault with: nothing goes on the wire.
bool refusedByCheck(const SettingsFile& file) {
    const auto problems = checkFile(file.text);
    if (problems.empty())
        return false;
    err(file.name() + QStringLiteral(": refused, ") + problemCountText(problems.size()));
    QJsonArray list;
    for (const SettingsProblem& p : problems) {
        note(QStringLiteral("    ") + p.text);
        list.append(problemJson(p, *file.text.variant));
    }
    outJson({{QStringLiteral("file"), file.path}, {QStringLiteral("problems"), list}});
    return true;
}

// A link command on one settings file: the file read and checked, then a session with the relay
// in the file's build (or in the relay's, when the file names none).
std::unique_ptr<Session> logOnWithFile(const Options& options, SettingsFile& file,
                                       const QString& refusal) {
    const int port = options.port;
    std::vector<SettingsFile> files;
    Build build = readSettingsFiles(options, files);
    file = std::move(files[0]);
    // Checked before the port opens: a refused file puts nothing on the wire.
    if (refusedByCheck(file))
        throw Failure(kRefused);
    auto session = logOnInBuild(options, port, build, refusal);
    if (build.variant != file.text.variant) {
        sortLines(file, *build.variant);
        if (refusedByCheck(file))
            throw Failure(kRefused);
    }
    return session;
}

int sendCommand(const Options& options) {
    SettingsFile file;
    auto session = logOnWithFile(options, file, QStringLiteral("nothing was sent"));
    const Variant& variant = *file.text.variant;
    const int port = options.port;
    const SettingsText intended = session->loadIntoEditor(file.text);
    progress(QStringLiteral("sending"));
    const TransferResult sent = options.changed
                                    ? session->tools.sendChangedLines() // verifies what it sent
                                    : session->tools.sendToRelay();
    const RelayLink::PassReport pass = session->link.lastPass();
    const QStringList missing = unconfirmedKeywords(pass);
    bool verified = sent.verify.has_value();
    bool recordFailed = sent.recordFailed;
    const bool verifyWanted = (options.verify || options.changed) && !pass.sent.isEmpty();
    if (missing.isEmpty() && session->link.isOpen() && options.verify && !verified) {
        const TransferResult check = session->verify();
        verified = check.verify.has_value();
        recordFailed = recordFailed || check.recordFailed;
    }
    const SettingsComparison comparison = compareSettings(intended, session->link.relaySettings());
    const QString asFound = session->tools.lastAsFoundCopy();
    const bool asFoundFailed = sent.outcome == TransferResult::Outcome::AsFoundFailed;
    session.reset();

    QStringList sentKeys;
    for (const QString& line : pass.sent)
        sentKeys << lineKeyword(line);
    if (options.json) {
        QJsonObject result{
            {QStringLiteral("file"), options.files[0]},
            {QStringLiteral("port"), port},
            {QStringLiteral("sent"), QJsonArray::fromStringList(pass.sent)},
            {QStringLiteral("confirmed"), QJsonArray::fromStringList(pass.confirmed)},
            {QStringLiteral("notConfirmed"), QJsonArray::fromStringList(missing)},
            {QStringLiteral("asFound"), asFound},
            {QStringLiteral("verified"), verified}};
        if (verified)
            result.insert(QStringLiteral("differences"),
                          differencesJson(comparison, variant, QStringLiteral("file"),
                                          QStringLiteral("relay")));
        outJson(result);
    } else {
        out(QStringLiteral("sent: %1\nconfirmed: %2\n")
                .arg(sentKeys.join(u' '), pass.confirmed.join(u' ')));
        if (verified)
            printDifferences(comparison);
    }
    if (const int signal = stopSignal()) {
        err(QStringLiteral("stopped by %1; sent: %2; confirmed: %3")
                .arg(QLatin1String(signalName(signal)), sentKeys.join(u' '),
                     pass.confirmed.join(u' ')));
        return kLinkFailure;
    }
    if (asFoundFailed) {
        err(QStringLiteral("the as-found copy could not be written; nothing was sent"));
        return kUsage;
    }
    if (!missing.isEmpty()) {
        err(QStringLiteral("not confirmed by the relay: ") + missing.join(u' '));
        return kLinkFailure;
    }
    if (verifyWanted && !verified) {
        err(QStringLiteral("the relay's settings could not be read back"));
        return kLinkFailure;
    }
    if (recordFailed) {
        err(QStringLiteral("the transfer was not recorded in transfers.log"));
        return kUsage;
    }
    return verified && comparison.differenceCount() > 0 ? kDifferences : kSuccess;
}

int verifyCommand(const Options& options) {
    SettingsFile file;
    auto session = logOnWithFile(options, file, QStringLiteral("nothing was compared"));
    const int port = options.port;
    const SettingsText intended = session->loadIntoEditor(file.text);
    const TransferResult check = session->verify();
    if (!check.verify)
        return kLinkFailure;
    const SettingsComparison comparison = compareSettings(intended, session->link.relaySettings());
    const bool recordFailed = check.recordFailed;
    session.reset();
    if (options.json)
        outJson({{QStringLiteral("file"), options.files[0]},
                 {QStringLiteral("port"), port},
                 {QStringLiteral("differences"),
                  differencesJson(comparison, *file.text.variant, QStringLiteral("file"),
                                  QStringLiteral("relay"))}});
    else
        printDifferences(comparison);
    if (recordFailed) {
        err(QStringLiteral("the verify was not recorded in transfers.log"));
        return kUsage;
    }
    return comparison.differenceCount() > 0 ? kDifferences : kSuccess;
}

int libraryRun(const Options& options) {
    return libraryCommand(libraryOptions(options));
}

int meterCommand(const Options& options) {
    const int port = options.port;
    Build build = chooseBuild(options, {});
    // The file is made before the relay is disturbed: a path that cannot be written is a
    // mistake to mend first.
    MeterCsvFile csv;
    QString csvError;
    if (!options.csv.isEmpty() && !csv.open(options.csv, *build.variant, &csvError)) {
        err(options.csv + QStringLiteral(": ") + csvError);
        return kUsage;
    }
    const Variant* csvBuild = build.variant;
    std::unique_ptr<Session> session;
    try {
        session = logOnInBuild(options, port, build, QStringLiteral("no metering was done"));
        // The relay's build has other columns: the heading is written again.
        if (csv.isOpen() && build.variant != csvBuild &&
            !csv.open(options.csv, *build.variant, &csvError)) {
            err(options.csv + QStringLiteral(": ") + csvError);
            throw Failure(kUsage);
        }
    } catch (const Failure&) {
        // No metering came of it: a file holding only the heading would look like a recording.
        if (csv.isOpen()) {
            csv.close();
            QFile::remove(options.csv);
        }
        throw;
    }
    return runMetering(session->link, session->host, options.seconds, options.json,
                       csv.isOpen() ? &csv : nullptr, [] { return stopSignal() != 0; });
}

// Which options each command takes; any other is refused.
const std::map<QString, QStringList>& commandOptions() {
    static const std::map<QString, QStringList> table = {
        {QStringLiteral("ports"), {"build", "json"}},
        {QStringLiteral("read"), {"port", "build", "output", "json", "code-file", "relay"}},
        {QStringLiteral("send"),
         {"port", "build", "changed", "verify", "json", "code-file", "relay"}},
        {QStringLiteral("verify"), {"port", "build", "json", "code-file", "relay"}},
        {QStringLiteral("compare"), {"build", "json"}},
        {QStringLiteral("check"), {"build", "json"}},
        {QStringLiteral("report"), {"build", "pdf", "title", "serial", "json"}},
        {QStringLiteral("meter"), {"port", "build", "seconds", "csv", "json", "code-file"}},
        {QStringLiteral("library"),
         {"port", "build", "output", "json", "field", "since", "server"}},
    };
    return table;
}

Options parse(const QStringList& arguments, QCommandLineParser& parser) {
    const QCommandLineOption port(QStringLiteral("port"), {}, QStringLiteral("N"));
    const QCommandLineOption build(QStringLiteral("build"), {}, QStringLiteral("TOC|NGF"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("FILE"));
    const QCommandLineOption changed(QStringLiteral("changed"));
    const QCommandLineOption verify(QStringLiteral("verify"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), {}, QStringLiteral("OUT"));
    const QCommandLineOption title(QStringLiteral("title"), {}, QStringLiteral("T"));
    const QCommandLineOption serial(QStringLiteral("serial"), {}, QStringLiteral("S"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), {}, QStringLiteral("S"));
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("OUT"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption codeFile(QStringLiteral("code-file"), {}, QStringLiteral("FILE"));
    const QCommandLineOption field(QStringLiteral("field"), {}, QStringLiteral("KEY"));
    const QCommandLineOption since(QStringLiteral("since"), {}, QStringLiteral("DATE"));
    const QCommandLineOption relay(QStringLiteral("relay"), {}, QStringLiteral("NAME"));
    const QCommandLineOption server(QStringLiteral("server"));
    parser.addOptions({port, build, output, changed, verify, pdf, title, serial, seconds, csv, json,
                       codeFile, field, since, relay, server});
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("kx7")} + arguments))
        throw UsageError(parser.errorText());
    Options options;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        throw UsageError(QStringLiteral("no command given"));
    options.command = positional.first();
    options.files = positional.mid(1);
    const auto known = commandOptions().find(options.command);
    if (known == commandOptions().end())
        throw UsageError(QStringLiteral("unknown command \"%1\"").arg(options.command));
    for (QString name : parser.optionNames()) {
        if (name == u"o")
            name = QStringLiteral("output");
        if (!known->second.contains(name))
            throw UsageError(QStringLiteral("%1 takes no --%2")
                                 .arg(options.command,
                                      name == u"output" ? QStringLiteral("output (-o)") : name));
        options.given << name;
    }
    if (parser.isSet(port)) {
        bool ok = false;
        options.port = parser.value(port).toInt(&ok);
        if (!ok || options.port < 1)
            throw UsageError(QStringLiteral("--port takes a port number from 1"));
    }
    if (parser.isSet(seconds)) {
        bool ok = false;
        options.seconds = QLocale::c().toDouble(parser.value(seconds), &ok);
        if (!ok)
            throw UsageError(QStringLiteral("--seconds takes a number of seconds"));
    }
    options.csv = parser.value(csv);
    options.relay = trimBlanks(parser.value(relay));
    if (parser.isSet(relay) && options.relay.isEmpty())
        throw UsageError(QStringLiteral("--relay takes the relay's name"));
    options.build = parser.value(build);
    options.output = parser.value(output);
    options.pdf = parser.value(pdf);
    options.title = parser.value(title);
    options.serial = parser.value(serial);
    options.codeFile = parser.value(codeFile);
    options.field = parser.value(field);
    options.since = parser.value(since);
    options.changed = parser.isSet(changed);
    options.verify = parser.isSet(verify);
    options.json = parser.isSet(json);
    options.server = parser.isSet(server);
    return options;
}

bool isLinkCommand(const QString& command) {
    return command == u"read" || command == u"send" || command == u"verify" || command == u"meter";
}

int runCommand(const QStringList& arguments) {
    using Command = int (*)(const Options&);
    const std::pair<const char*, Command> commands[] = {
        {"ports", portsCommand},   {"read", readCommand},       {"send", sendCommand},
        {"verify", verifyCommand}, {"compare", compareCommand}, {"check", checkCommand},
        {"report", reportCommand}, {"meter", meterCommand},     {"library", libraryRun},
    };
    QCommandLineParser parser;
    const Options options = parse(arguments, parser);
    setStoredDevices(storedCommPortValue); // in the store of the build, once that is chosen
    // A signal while a relay is spoken to ends the session as the window's exit does.
    std::optional<StopSignals> stop;
    if (isLinkCommand(options.command))
        stop.emplace();
    g_stop = stop ? &*stop : nullptr;
    // Reads, sends and verifies are recorded in the settings library.
    std::optional<CliLibrary> library;
    if (isLinkCommand(options.command) && options.command != u"meter")
        library.emplace(options.relay);
    g_library = library ? &*library : nullptr;
    const auto forget = qScopeGuard([] {
        g_stop = nullptr;
        g_library = nullptr;
    });
    int code = kUsage;
    try {
        for (const auto& [name, command] : commands)
            if (options.command == QLatin1String(name))
                code = command(options);
    } catch (const Failure& failure) {
        code = failure.code();
    }
    if (const int signal = stopSignal())
        return 128 + signal;
    if (library)
        library->share();
    return code;
}

// A usage error said, with the hint; ends the run with kUsage.
int usageFailure(const UsageError& error, const QStringList& arguments) {
    err(error.text());
    note(QStringLiteral("try kx7 --help"));
    return finishOutput(kUsage, arguments.contains(QStringLiteral("--json")));
}

} // namespace

QString helpText() {
    return QStringLiteral(
               "usage: kx7 COMMAND [OPTIONS]\n"
               "\n"
               "Commands:\n"
               "  ports                          list Comm 1 to 4 with the device each opens, and "
               "the\n"
               "                                 serial devices present\n"
               "  read --port N [-o FILE]        log on, read the relay's settings; write a "
               "settings\n"
               "                                 file, or the lines to stdout\n"
               "  send FILE --port N [--changed] [--verify]\n"
               "                                 check FILE (refused: exit 3, nothing sent), send "
               "all\n"
               "                                 lines or only the changed ones (--changed, which\n"
               "                                 always verifies), optionally read back and "
               "compare\n"
               "  verify FILE --port N           read the relay and compare with FILE\n"
               "  compare A B                    compare two settings files field by field\n"
               "  check FILE                     the range and order check of FILE\n"
               "  report FILE [--pdf OUT] [--title T] [--serial S]\n"
               "                                 the printout's lines to stdout, or a PDF file\n"
               "  meter --port N [--seconds S] [--csv OUT]\n"
               "                                 one row of metering values per reply (10 s "
               "default)\n"
               "  library SUBCOMMAND             the settings library (below)\n"
               "\n"
               "A FILE of - is standard input; -o - writes the settings file to standard output.\n"
               "A settings file is read as File > Open reads it: one that File > Open refuses "
               "(File\n"
               "Input Error), that holds no settings line, or whose OC or NGF line is of the "
               "other\n"
               "build is refused (exit 3).\n"
               "\n"
               "Options (each only with the commands shown above it takes):\n"
               "  --build TOC|NGF   the build; by default the settings file's extension (.TOC, "
               ".TLN)\n"
               "                    names it, else its OC or NGF line, else the relay's settings\n"
               "                    reply. A build named so that the relay is not of it is "
               "refused\n"
               "                    (exit 3) before anything is sent or written\n"
               "  --json            results as JSON on stdout (meter: one JSON object per line); "
               "a\n"
               "                    failure prints {\"error\": TEXT, \"exit\": N} (with any "
               "partial\n"
               "                    result), the message stays on stderr\n"
               "  --code-file FILE  the relay's programming code from the first line of FILE, "
               "instead\n"
               "                    of the store's [Relay] ProgrammingCode (the code is never "
               "shown)\n"
               "  --relay NAME      read, send, verify: record in the settings library under the\n"
               "                    relay NAME (made when new; an unnamed relay last seen on the "
               "port\n"
               "                    with the same build, options and version gets the name). "
               "Every\n"
               "                    read, send and verify is recorded; with --json its result "
               "adds\n"
               "                    \"library\": {recorded, relay, snapshot, notice, error, "
               "server,\n"
               "                    shared, sharedError} (server: the team library pushed to, "
               "empty\n"
               "                    when none is configured)\n"
               "  --csv OUT         meter: also record each reply, the lamp events and the end of\n"
               "                    metering to a CSV file (the window's recorder format)\n"
               "  --help, --version (-V)\n"
               "\n"
               "Port N opens KX7_COMM<N> when set (set but empty is an error), else the store's\n"
               "[CommPort] Device<N>, else /dev/ttyUSB<N-1> or /dev/ttyS<N-1>. tcp://HOST:PORT "
               "names\n"
               "a serial device server.\n"
               "The store is that of the build: ~/.config/Tlntoc32.ini or ~/.config/Kx7tln32.ini.\n"
               "\n"
               "Every wait is bounded: a network connection 3 s; the logon 0.5 s for the options "
               "and\n"
               "5 s for the settings (a silent relay ends the command within 8 s); 3 s for the "
               "reply\n"
               "to each sent line; 5 s for the settings of a verify; 10 s without a metering "
               "reply;\n"
               "0.5 s for the goodbye.\n"
               "SIGINT, SIGTERM or SIGHUP during a link command: the line in progress is "
               "finished,\n"
               "the relay gets its goodbye, a send is recorded in transfers.log; exit 130, 143, "
               "129.\n"
               "\n"
               "Exit codes: 0 success, 1 differences, 2 usage (or a file that cannot be read or\n"
               "written, standard output included; send: the as-found copy could not be written,\n"
               "nothing was sent), 3 refused settings (the range and order check, a file that is "
               "no\n"
               "settings file, a file or --build of the other build than the relay's), 4 link "
               "failure\n"
               "(port missing, no reply within the bounds, the relay refused a line, an "
               "incomplete\n"
               "settings reply or the connection was lost). library sync and relays --server: "
               "2 no\n"
               "team library set or one that cannot be used, 4 its server cannot be reached.\n"
               "Results go to stdout, messages to stderr; progress only when stderr is a "
               "terminal.\n"
               "\n") +
           libraryHelpText();
}

bool wantsPdf(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--pdf")) ||
           std::any_of(arguments.begin(), arguments.end(),
                       [](const QString& a) { return a.startsWith(QStringLiteral("--pdf=")); });
}

std::optional<int> answerBeforeStart(const QStringList& arguments) {
    resetOutput();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out(helpText());
        return finishOutput(kSuccess, false);
    }
    if (arguments.contains(QStringLiteral("--version")) ||
        arguments.contains(QStringLiteral("-V"))) {
        out(QStringLiteral("kx7 (%1) %2\n")
                .arg(QStringLiteral(KX7_PACKAGE_NAME), QStringLiteral(KX7_PACKAGE_VERSION)));
        return finishOutput(kSuccess, false);
    }
    try {
        QCommandLineParser parser;
        checkArguments(parse(arguments, parser));
    } catch (const UsageError& e) {
        return usageFailure(e, arguments);
    }
    return std::nullopt;
}

int run(const QStringList& arguments) {
    if (const std::optional<int> answered = answerBeforeStart(arguments))
        return *answered;
    int code = kUsage;
    try {
        code = runCommand(arguments);
    } catch (const UsageError& e) {
        return usageFailure(e, arguments);
    }
    return finishOutput(code, arguments.contains(QStringLiteral("--json")));
}

} // namespace kx7::cli
