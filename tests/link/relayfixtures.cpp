/*
 * Gives the link tests a relay to talk to over a pseudo-terminal, either a separate simulator
 * process or a pty answered inside the test itself. What the simulator received is known only
 * through its log file, which is read and decoded afresh for each query, with probe lines kept
 * apart from the rest. The in-process relay depends on the Qt event loop: a notifier gathers
 * characters into lines, the responder's answer joins an output queue, and a timer drains that
 * queue at line speed.
 */
#include "relayfixtures.h"

#include "link/commport.h"
#include "link/linkdefaults.h"
#include "relaysim/launch.h"
#include "support/testenv.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* out) {
    QString shown = text;
    // Backslashes go first; done later, this would double the ones the CR and LF replacements
    // insert.
    shown.replace(u'\\', QStringLiteral("\\\\"));
    shown.replace(u'\r', QStringLiteral("\\r"));
    shown.replace(u'\n', QStringLiteral("\\n"));
    *out << '"' << shown.toStdString() << '"';
}

void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i ? ", " : "");
        PrintTo(texts[i], out);
    }
    *out << '}';
}

namespace kx7::test {
namespace {

// Ten bit times at 2400 baud, 4,166,666 ns after integer division.
constexpr qint64 kCharacterNs = 1'000'000'000LL * 10 / 2400;

// Undoes the log's escapes: \x41 becomes A, and a doubled backslash becomes one. A lone backslash
// at the end stays, and an x with fewer than two characters after it is taken literally.
QString unescaped(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar c = text[++i];
        if (c == u'r')
            out += u'\r';
        else if (c == u'n')
            out += u'\n';
        else if (c == u'x' && i + 2 < text.size()) {
            out += QChar(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

} // namespace

SimulatedRelay::SimulatedRelay(const QStringList& arguments) {
    m_device = relaysim::startSimulator(
        m_process, QStringLiteral(KX7_RELAY_SIM),
        QStringList{QStringLiteral("--pace"), QStringLiteral("--log"),
                    m_dir.filePath(QStringLiteral("wire.log")), QStringLiteral("--ignore"),
                    QString::fromLatin1(kProbeLine)} +
            arguments);
}

SimulatedRelay::~SimulatedRelay() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        // Returns at once if the process has already ended; after a kill it waits for the end,
        // before the members holding the process and its log directory are destroyed.
        m_process.waitForFinished(2000);
    }
}

std::vector<SimulatedRelay::Received> SimulatedRelay::received() const {
    std::vector<Received> lines = log();
    // Matched by prefix because the logged text still carries its line ending.
    std::erase_if(
        lines, [](const Received& r) { return r.text.startsWith(QLatin1StringView(kProbeLine)); });
    return lines;
}

int SimulatedRelay::probes() const {
    const std::vector<Received> lines = log();
    return int(std::count_if(lines.begin(), lines.end(), [](const Received& r) {
        return r.text.startsWith(QLatin1StringView(kProbeLine));
    }));
}

long SimulatedRelay::lastProbeMs() const {
    long at = -1;
    for (const Received& r : log())
        if (r.text.startsWith(QLatin1StringView(kProbeLine)))
            at = r.ms;
    return at;
}

bool SimulatedRelay::allWrittenArrived() const {
    // Counted before the write, so a probe logged before the first check still registers as new.
    const int before = probes();
    const int fd = ::open(m_device.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (fd < 0)
        return false;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio); // the line goes out as written
    ::tcsetattr(fd, TCSANOW, &tio);
    const QByteArray line = QByteArray(kProbeLine) + "\r\n";
    const bool written = ::write(fd, line.constData(), std::size_t(line.size())) == line.size();
    ::close(fd);
    return written && waitUntil([&] { return probes() > before; }, 20000);
}

std::vector<SimulatedRelay::Received> SimulatedRelay::log() const {
    std::vector<Received> lines;
    QFile log(m_dir.filePath(QStringLiteral("wire.log")));
    // A log that can't be opened reads as nothing received, so a waiting caller just keeps
    // polling.
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& entry : log.readAll().split('\n')) {
        const qsizetype tab = entry.indexOf('\t');
        // An entry is milliseconds, a tab, then the escaped text. The empty piece after the final
        // newline has no tab and is dropped.
        if (tab > 0)
            lines.push_back(
                {entry.left(tab).toLong(), unescaped(QString::fromLatin1(entry.mid(tab + 1)))});
    }
    return lines;
}

QStringList SimulatedRelay::receivedTexts() const {
    QStringList texts;
    for (const Received& r : received())
        texts << r.text;
    return texts;
}

bool SimulatedRelay::waitForReceived(int count, int timeoutMs) const {
    return waitUntil([&] { return int(received().size()) >= count; }, timeoutMs);
}

bool SimulatedRelay::waitForExit(int timeoutMs) {
    return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

void SimulatedRelay::kill() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

ScriptedRelay::ScriptedRelay(Responder responder) : m_responder(std::move(responder)) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Leaves the device name empty, which openOnDevice reports as failure.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    m_device = QString::fromLatin1(::ptsname(m_master));
    // Held open so the pty stays up between the program's open and close; raw, so nothing is
    // echoed back.
    m_hold = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(m_hold, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_hold, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ScriptedRelay::readable);
    m_pacer.setTimerType(Qt::PreciseTimer);
    m_pacer.setInterval(4);
    connect(&m_pacer, &QTimer::timeout, this, &ScriptedRelay::pace);
}

ScriptedRelay::~ScriptedRelay() {
    // Deleted by hand because the QObject parent would do it only after this body, when the
    // descriptor it watches is already closed.
    delete m_notifier;
    if (m_hold >= 0)
        ::close(m_hold);
    if (m_master >= 0)
        ::close(m_master);
}

QStringList ScriptedRelay::lines() const {
    QStringList texts;
    for (const QByteArray& line : m_lines)
        texts << (line == kDefaultProgrammingCode ? QStringLiteral("<programming code>")
                                                  : QString::fromLatin1(line));
    return texts;
}

void ScriptedRelay::sendUnpaced(const QByteArray& bytes) {
    // Holds until the queue is empty, so bytes already waiting go out unpaced too; pace() then
    // restores pacing.
    m_paced = false;
    send(bytes);
}

void ScriptedRelay::send(const QByteArray& bytes) {
    // Only an empty queue restarts the clock and the pause measurement. Bytes added to a running
    // send follow on in its schedule.
    if (m_out.isEmpty()) {
        m_clock.start();
        m_sentAtStart = 0;
        m_lastWriteNs = 0;
        m_longestPauseNs = 0;
    }
    m_out += bytes;
    m_pacer.start();
    pace();
}

void ScriptedRelay::pace() {
    // Characters due by the clock, so a late timer tick catches up instead of leaving a gap.
    const qint64 due =
        m_paced ? m_clock.nsecsElapsed() / kCharacterNs + 1 - m_sentAtStart : m_out.size();
    const qint64 count = qMin<qint64>(due, m_out.size());
    if (count > 0) {
        const ssize_t n = ::write(m_master, m_out.constData(), size_t(count));
        // When the non-blocking write takes nothing, the bytes stay queued and the next timer tick
        // tries again.
        if (n > 0) {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestPauseNs = qMax(m_longestPauseNs, now - m_lastWriteNs);
            m_lastWriteNs = now;
            m_out.remove(0, n);
            m_sentAtStart += n;
        }
    }
    if (m_out.isEmpty()) {
        m_pacer.stop();
        m_paced = true;
    }
}

void ScriptedRelay::readable() {
    char buffer[256];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        // The flag is a member because the probe's LF may come in a later read than its CR.
        if (c == '\n' && std::exchange(m_afterProbe, false))
            continue; // the probe's LF
        m_afterProbe = false;
        m_in += c;
        // A CR alone ends a line; an LF is kept in the raw bytes but never enters a line's text.
        if (c == '\n')
            continue;
        if (c != '\r') {
            m_partial += c;
            continue;
        }
        const QByteArray line = std::exchange(m_partial, {});
        if (line == kProbeLine) { // left out of what was received, and unanswered
            // Takes the probe and its CR back off the raw bytes, 14 + 1 characters, as they were
            // appended one by one before the line was recognized.
            m_in.chop(line.size() + 1);
            ++m_probes;
            m_afterProbe = true;
            continue;
        }
        // Recorded before the responder runs, so a responder that looks at lines() finds the
        // current one there.
        m_lines << line;
        if (m_responder) {
            const QByteArray answer = m_responder(line);
            if (!answer.isEmpty())
                send(answer);
        }
    }
}

void useDeviceForPort(int port, const QString& device) {
    qputenv(QStringLiteral("KX7_COMM%1").arg(port).toLatin1(), device.toLocal8Bit());
}

bool openOnDevice(CommPort& port, const QString& device, int number) {
    if (device.isEmpty())
        return false;
    // Sets a process-wide variable, KX7_COMM1 for port 1, which has to name the device before the
    // port opens.
    useDeviceForPort(number, device);
    port.setPortNumber(number);
    return port.open();
}

} // namespace kx7::test
