#include "commands.h"

#include "app/inistore.h"
#include "consolehost.h"
#include "editor/settingscheck.h"
#include "link/portdevice.h"
#include "link/relaylink.h"
#include "link/transferrecord.h"
#include "link/transfertools.h"
#include "meterrows.h"
#include "metering/meterrecord.h"
#include "report/printbox.h"
#include "report/settingsreport.h"
#include "settings/comparison.h"
#include "settings/settingsfile.h"
#include "settings/textutil.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace kx7::cli {
namespace {

void out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void err(const QString& text) {
    std::fputs((QStringLiteral("kx7: ") + text + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Work that takes more than a second says what it is doing, but only to a person watching.
void progress(const QString& text) {
    if (::isatty(STDERR_FILENO))
        err(text + QStringLiteral(" ..."));
}

void outJson(const QJsonObject& object) {
    out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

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
    double seconds = 10;
    bool changed = false;
    bool verify = false;
    bool json = false;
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

class UsageError {
public:
    explicit UsageError(QString text) : m_text(std::move(text)) {}
    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

// --build, else the extension of the files (all of one build), else the time-over-current build.
const Variant& chooseVariant(const Options& options, const QStringList& files) {
    if (!options.build.isEmpty()) {
        if (const Variant* named = variantNamed(options.build))
            return *named;
        throw UsageError(QStringLiteral("--build takes TOC or NGF, not \"%1\"").arg(options.build));
    }
    const Variant* chosen = nullptr;
    for (const QString& file : files) {
        const Variant* v = variantOfFile(file);
        if (v && chosen && v != chosen)
            throw UsageError(QStringLiteral("the files are of different builds; name one with "
                                            "--build"));
        chosen = v ? v : chosen;
    }
    return chosen ? *chosen : TocVariant();
}

// The entries a settings file names; empty entries for the elements it does not name.
std::optional<SettingsText> readSettingsFile(const QString& path, const Variant& variant) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err(path + QStringLiteral(": ") + file.errorString());
        return std::nullopt;
    }
    SettingsText text(variant);
    const auto lines = readFileLines(file);
    if (!lines || StoreFileLines(text, *lines)) {
        err(path + QStringLiteral(": not a settings file (File Input Error)"));
        return std::nullopt;
    }
    return text;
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
// is one of these or one of the link's own bounded waits.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(20);
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        loop.exec();
    }
    return true;
}

// The programming code for a session with a relay of `variant`. From here on the store is the
// build's, where the window keeps its code and port devices.
QString readCode(const Options& options, const Variant& variant) {
    useStoreOf(variant.programName);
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

// One relay session: logon with the settings read, the tools, and the goodbye.
class Session {
public:
    Session(const Variant& variant, const QString& code)
        : host(variant, code), link(host), tools(link, host) {}
    ~Session() { close(); }

    // False, with the reason on stderr, when the port does not open or no settings arrive.
    bool logOn(int port) {
        progress(QStringLiteral("logging on to port %1 (%2)").arg(port).arg(portDevice(port)));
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
        if (!link.isOpen())
            return false; // the lost connection has been reported
        if (!link.relaySettingsReceived()) {
            err(QStringLiteral("no settings from the relay on port %1 (%2) within %3 seconds")
                    .arg(port)
                    .arg(link.port().deviceName())
                    .arg(RelayLink::kSettingsReplyMs / 1000));
            return false;
        }
        return true;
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

    // How many verifies have read the relay so far (each tells its result).
    [[nodiscard]] qsizetype verifiesDone() const {
        return std::count_if(
            host.messages().begin(), host.messages().end(),
            [](const ConsoleHost::Message& m) { return m.title == u"Verify Relay"; });
    }

    // Verify Relay; false when no settings arrived for it (the link has said so).
    bool verify() {
        const qsizetype before = verifiesDone();
        progress(QStringLiteral("reading the relay's settings to verify"));
        tools.verifyRelay();
        return verifiesDone() > before;
    }

    void close() {
        host.setLeaving();
        if (link.isOpen())
            link.closeLink();
    }

    ConsoleHost host;
    RelayLink link;
    TransferTools tools;
};

int requirePort(const Options& options) {
    if (options.port < 1)
        throw UsageError(QStringLiteral("%1 needs --port N (1 to 4, or any port with a "
                                        "KX7_COMM<N> device)")
                             .arg(options.command));
    return options.port;
}

void requireFiles(const Options& options, qsizetype count) {
    if (options.files.size() != count)
        throw UsageError(QStringLiteral("%1 takes %2 file name%3")
                             .arg(options.command)
                             .arg(count)
                             .arg(count == 1 ? QString() : QStringLiteral("s")));
}

int portsCommand(const Options& options) {
    useStoreOf(chooseVariant(options, {}).programName); // its [CommPort] Device<N>
    QJsonArray ports;
    QString text;
    for (int n = 1; n <= 4; ++n) {
        const QString device = portDevice(n);
        const QString caption = portDeviceCaption(device);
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
    requireFiles(options, 1);
    const Variant& variant = chooseVariant(options, options.files);
    const auto file = readSettingsFile(options.files[0], variant);
    if (!file)
        return kUsage;
    const auto problems = checkFile(*file);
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
        err(options.files[0] + QStringLiteral(": ") + problemCountText(problems.size()));
    }
    return problems.empty() ? kSuccess : kRefused;
}

int compareCommand(const Options& options) {
    requireFiles(options, 2);
    const Variant& variant = chooseVariant(options, options.files);
    const auto first = readSettingsFile(options.files[0], variant);
    const auto second = first ? readSettingsFile(options.files[1], variant) : std::nullopt;
    if (!second)
        return kUsage;
    const SettingsComparison comparison = compareSettings(*first, *second);
    if (options.json) {
        outJson({{QStringLiteral("first"), options.files[0]},
                 {QStringLiteral("second"), options.files[1]},
                 {QStringLiteral("build"), variant.programName},
                 {QStringLiteral("differences"),
                  differencesJson(comparison, variant, QStringLiteral("first"),
                                  QStringLiteral("second"))}});
    } else {
        printDifferences(comparison);
        err(differenceCountText(comparison.differenceCount()));
    }
    return comparison.differenceCount() > 0 ? kDifferences : kSuccess;
}

int reportCommand(const Options& options) {
    requireFiles(options, 1);
    const Variant& variant = chooseVariant(options, options.files);
    const auto file = readSettingsFile(options.files[0], variant);
    if (!file)
        return kUsage;
    QString title = options.title;
    QString serial = options.serial;
    // The same limits as the Print dialog's boxes.
    if (title.size() > PrintBox::kTitleMax) {
        err(QStringLiteral("the title is cut to %1 characters").arg(PrintBox::kTitleMax));
        title.truncate(PrintBox::kTitleMax);
    }
    if (serial.size() > PrintBox::kSerialNumberMax) {
        err(QStringLiteral("the serial number is cut to %1 characters")
                .arg(PrintBox::kSerialNumberMax));
        serial.truncate(PrintBox::kSerialNumberMax);
    }
    MemoryRecord record;
    SettingsText settings = withDefaults(*file, record);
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
    const int port = requirePort(options);
    if (!options.files.isEmpty())
        throw UsageError(QStringLiteral("read takes no file name; write one with -o FILE"));
    const Variant& variant = chooseVariant(
        options, options.output.isEmpty() ? QStringList() : QStringList{options.output});
    Session session(variant, readCode(options, variant));
    if (!session.logOn(port))
        return kLinkFailure;
    const SettingsText& relay = session.link.relaySettings();
    QStringList lines;
    for (int i = 0; i < kSettableElements; ++i)
        if (const QString line = relayCommandLine(relay, i); !line.isEmpty())
            lines << line;
    const QString device = session.link.port().deviceName();
    session.close();
    if (!options.output.isEmpty() &&
        writeFileBytes(options.output, asFoundBytes(relay)) != FileWrite::Written) {
        err(options.output + QStringLiteral(": the settings file could not be written"));
        return kUsage;
    }
    if (options.json) {
        outJson({{QStringLiteral("port"), port},
                 {QStringLiteral("device"), device},
                 {QStringLiteral("build"), variant.programName},
                 {QStringLiteral("lines"), QJsonArray::fromStringList(lines)}});
    } else if (options.output.isEmpty()) {
        out(lines.join(u'\n') + u'\n');
    }
    return kSuccess;
}

// A link command on one settings file: the file and its build, and the port.
struct FileOnPort {
    const Variant& variant;
    SettingsText file;
    int port;
};

// Nullopt (after a message) when the file cannot be read.
std::optional<FileOnPort> fileOnPort(const Options& options) {
    requireFiles(options, 1);
    const int port = requirePort(options);
    const Variant& variant = chooseVariant(options, options.files);
    auto file = readSettingsFile(options.files[0], variant);
    if (!file)
        return std::nullopt;
    return FileOnPort{variant, std::move(*file), port};
}

// The keywords of sent lines the relay did not echo.
QStringList unconfirmed(const RelayLink::PassReport& pass) {
    QStringList missing;
    for (const QString& line : pass.sent)
        if (!pass.confirmed.contains(lineKeyword(line)))
            missing << lineKeyword(line);
    return missing;
}

int sendCommand(const Options& options) {
    const auto command = fileOnPort(options);
    if (!command)
        return kUsage;
    const Variant& variant = command->variant;
    const SettingsText& file = command->file;
    const int port = command->port;
    // Checked before the port opens: a refused file puts nothing on the wire.
    const auto problems = checkFile(file);
    if (!problems.empty()) {
        err(options.files[0] + QStringLiteral(": refused, ") + problemCountText(problems.size()));
        QJsonArray list;
        for (const SettingsProblem& p : problems) {
            err(QStringLiteral("    ") + p.text);
            list.append(problemJson(p, variant));
        }
        if (options.json)
            outJson(
                {{QStringLiteral("file"), options.files[0]}, {QStringLiteral("problems"), list}});
        return kRefused;
    }
    Session session(variant, readCode(options, variant));
    if (!session.logOn(port))
        return kLinkFailure;
    const SettingsText intended = session.loadIntoEditor(file);
    const qsizetype verifiesBefore = session.verifiesDone();
    progress(QStringLiteral("sending"));
    if (options.changed)
        session.tools.sendChangedLines(); // ends with a verify when it sent anything
    else
        session.tools.sendToRelay();
    const RelayLink::PassReport pass = session.link.lastPass();
    const QStringList missing = unconfirmed(pass);
    bool verified = session.verifiesDone() > verifiesBefore;
    const bool verifyWanted = (options.verify || options.changed) && !pass.sent.isEmpty();
    if (missing.isEmpty() && session.link.isOpen() && options.verify && !verified)
        verified = session.verify();
    const SettingsComparison comparison = compareSettings(intended, session.link.relaySettings());
    const QString asFound = session.tools.lastAsFoundCopy();
    session.close();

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
    if (!missing.isEmpty()) {
        err(QStringLiteral("not confirmed by the relay: ") + missing.join(u' '));
        return kLinkFailure;
    }
    if (verifyWanted && !verified) {
        err(QStringLiteral("the relay's settings could not be read back"));
        return kLinkFailure;
    }
    return verified && comparison.differenceCount() > 0 ? kDifferences : kSuccess;
}

int verifyCommand(const Options& options) {
    const auto command = fileOnPort(options);
    if (!command)
        return kUsage;
    const int port = command->port;
    Session session(command->variant, readCode(options, command->variant));
    if (!session.logOn(port))
        return kLinkFailure;
    const SettingsText intended = session.loadIntoEditor(command->file);
    if (!session.verify())
        return kLinkFailure;
    const SettingsComparison comparison = compareSettings(intended, session.link.relaySettings());
    session.close();
    if (options.json)
        outJson({{QStringLiteral("file"), options.files[0]},
                 {QStringLiteral("port"), port},
                 {QStringLiteral("differences"),
                  differencesJson(comparison, command->variant, QStringLiteral("file"),
                                  QStringLiteral("relay"))}});
    else
        printDifferences(comparison);
    return comparison.differenceCount() > 0 ? kDifferences : kSuccess;
}

int meterCommand(const Options& options) {
    const int port = requirePort(options);
    if (options.seconds <= 0)
        throw UsageError(QStringLiteral("--seconds takes a number above 0"));
    const Variant& variant = chooseVariant(options, {});
    // The file is made before the relay is disturbed: a path that cannot be written is a
    // mistake to mend first.
    MeterCsvFile csv;
    QString csvError;
    if (!options.csv.isEmpty() && !csv.open(options.csv, variant, &csvError)) {
        err(options.csv + QStringLiteral(": ") + csvError);
        return kUsage;
    }
    Session session(variant, readCode(options, variant));
    if (!session.logOn(port))
        return kLinkFailure;
    return runMetering(session.link, session.host, options.seconds, options.json,
                       csv.isOpen() ? &csv : nullptr);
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
    parser.addOptions(
        {port, build, output, changed, verify, pdf, title, serial, seconds, csv, json, codeFile});
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("kx7")} + arguments))
        throw UsageError(parser.errorText());
    Options options;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        throw UsageError(QStringLiteral("no command given"));
    options.command = positional.first();
    options.files = positional.mid(1);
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
    options.build = parser.value(build);
    options.output = parser.value(output);
    options.pdf = parser.value(pdf);
    options.title = parser.value(title);
    options.serial = parser.value(serial);
    options.codeFile = parser.value(codeFile);
    options.changed = parser.isSet(changed);
    options.verify = parser.isSet(verify);
    options.json = parser.isSet(json);
    return options;
}

} // namespace

QString helpText() {
    return QStringLiteral(
        "usage: kx7 COMMAND [OPTIONS]\n"
        "\n"
        "Commands:\n"
        "  ports                          list Comm 1 to 4 with the device each opens, and the\n"
        "                                 serial devices present\n"
        "  read --port N [-o FILE]        log on, read the relay's settings; write a settings\n"
        "                                 file, or the lines to stdout\n"
        "  send FILE --port N [--changed] [--verify]\n"
        "                                 check FILE (refused: exit 3, nothing sent), send all\n"
        "                                 lines or only the changed ones (--changed, which\n"
        "                                 always verifies), optionally read back and compare\n"
        "  verify FILE --port N           read the relay and compare with FILE\n"
        "  compare A B                    compare two settings files field by field\n"
        "  check FILE                     the range and order check of FILE\n"
        "  report FILE [--pdf OUT] [--title T] [--serial S]\n"
        "                                 the printout's lines to stdout, or a PDF file\n"
        "  meter --port N [--seconds S] [--csv OUT]\n"
        "                                 one row of metering values per reply (10 s default)\n"
        "\n"
        "Options:\n"
        "  --build TOC|NGF   the relay's build; by default the settings file's extension\n"
        "                    (.TOC, .TLN) names it, else TOC\n"
        "  --json            results as JSON on stdout (meter: one JSON object per line)\n"
        "  --code-file FILE  the relay's programming code from the first line of FILE, instead\n"
        "                    of the store's [Relay] ProgrammingCode (the code is never shown)\n"
        "  --csv OUT         meter: also record each reply, the lamp events and the end of\n"
        "                    metering to a CSV file (the window's recorder format)\n"
        "  --help, --version\n"
        "\n"
        "Port N opens KX7_COMM<N> when set, else the store's [CommPort] Device<N>, else\n"
        "/dev/ttyUSB<N-1> or /dev/ttyS<N-1>. tcp://HOST:PORT names a serial device server.\n"
        "The store is that of the build: ~/.config/Tlntoc32.ini or ~/.config/Kx7tln32.ini.\n"
        "\n"
        "Every wait is bounded: a network connection 3 s; the logon 0.5 s for the options and\n"
        "5 s for the settings (a silent relay ends the command within 8 s); 3 s for the reply\n"
        "to each sent line; 5 s for the settings of a verify; 10 s without a metering reply;\n"
        "0.5 s for the goodbye.\n"
        "\n"
        "Exit codes: 0 success, 1 differences, 2 usage (or a file that cannot be read or\n"
        "written), 3 refused settings, 4 link failure (port missing, no reply within the\n"
        "bounds, the relay refused a line or the connection was lost).\n"
        "Results go to stdout, messages to stderr; progress only when stderr is a terminal.\n");
}

bool wantsPdf(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--pdf")) ||
           std::any_of(arguments.begin(), arguments.end(),
                       [](const QString& a) { return a.startsWith(QStringLiteral("--pdf=")); });
}

int run(const QStringList& arguments) {
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out(helpText());
        return kSuccess;
    }
    if (arguments == QStringList{QStringLiteral("--version")}) {
        out(QStringLiteral("kx7 (%1) %2\n")
                .arg(QStringLiteral(KX7_PACKAGE_NAME), QStringLiteral(KX7_PACKAGE_VERSION)));
        return kSuccess;
    }
    using Command = int (*)(const Options&);
    const std::pair<const char*, Command> commands[] = {
        {"ports", portsCommand},   {"read", readCommand},       {"send", sendCommand},
        {"verify", verifyCommand}, {"compare", compareCommand}, {"check", checkCommand},
        {"report", reportCommand}, {"meter", meterCommand},
    };
    try {
        QCommandLineParser parser;
        const Options options = parse(arguments, parser);
        for (const auto& [name, command] : commands)
            if (options.command == QLatin1String(name))
                return command(options);
        throw UsageError(QStringLiteral("unknown command \"%1\"").arg(options.command));
    } catch (const UsageError& e) {
        err(e.text());
        err(QStringLiteral("try kx7 --help"));
        return kUsage;
    }
}

} // namespace kx7::cli
