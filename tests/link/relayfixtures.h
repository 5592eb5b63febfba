#pragma once

// Relays on a pseudo-terminal for the link tests:
//   SimulatedRelay - the project's kx7-relay-sim, with its transcript of what it received;
//   ScriptedRelay  - a pty whose far end the test answers itself, for replies the simulator
//                    does not give. Both send at 2400 baud, a character every 4.2 ms.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <ostream>
#include <vector>

// Readable failures: texts with their control characters spelled out.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QStringList& texts, std::ostream* out);

namespace kx7 {
class CommPort;
}

namespace kx7::test {

// A line these relays leave unanswered and out of what they report having received. Sent through
// the program's own port behind everything else, its arrival shows that all the program sent
// before it has arrived too, however loaded the machine.
inline constexpr char kProbeLine[] = "KX7-TEST-PROBE";

class SimulatedRelay {
public:
    using Arguments = QStringList;

    struct Received {
        long ms;      // when the relay had the line, from its start
        QString text; // as received, CR and LF included; the programming code as a placeholder
    };

    // Starts the simulator, paced, with further arguments (e.g. "--build", "NGF").
    explicit SimulatedRelay(const QStringList& arguments = {});
    ~SimulatedRelay();
    SimulatedRelay(const SimulatedRelay&) = delete;
    SimulatedRelay& operator=(const SimulatedRelay&) = delete;

    [[nodiscard]] bool started() const { return !m_device.isEmpty(); }
    [[nodiscard]] QString device() const { return m_device; }
    [[nodiscard]] std::vector<Received> received() const;
    [[nodiscard]] QStringList receivedTexts() const;
    // Runs the event loop until the relay has logged `count` lines.
    bool waitForReceived(int count, int timeoutMs = 5000) const;
    // How many probe lines have arrived, and when the last did (from its start; -1: none).
    [[nodiscard]] int probes() const;
    [[nodiscard]] long lastProbeMs() const;
    // Writes a probe line on the device itself and waits until the relay has it: what a program
    // that has ended wrote there has then all arrived. False when it has not within 20 s.
    [[nodiscard]] bool allWrittenArrived() const;
    // Runs the event loop until the simulator has ended (e.g. vanished by fault).
    bool waitForExit(int timeoutMs = 5000);
    // Ends the simulator at once (SIGKILL), as a device server that loses power.
    void kill();

private:
    [[nodiscard]] std::vector<Received> log() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
};

class ScriptedRelay : public QObject {
public:
    // Answers one received line (without CR and LF); an empty answer sends nothing.
    using Responder = std::function<QByteArray(const QByteArray& line)>;
    using Arguments = Responder;

    explicit ScriptedRelay(Responder responder = {});
    ~ScriptedRelay() override;

    [[nodiscard]] QString device() const { return m_device; }
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // Queues bytes to send, paced; or as fast as the pty takes them.
    void send(const QByteArray& bytes);
    void sendUnpaced(const QByteArray& bytes);
    // Bytes queued and not yet taken by the pty.
    [[nodiscard]] qsizetype pending() const { return m_out.size(); }
    // The longest gap between two writes of the last paced send. A loaded machine can stall
    // this process, pacer included; a gap longer than the port's quiet time is then a real pause
    // on the line, and the port is right to hand over what came before it.
    [[nodiscard]] qint64 longestPauseMs() const { return m_longestPauseNs / 1'000'000; }
    // Everything received so far, and the lines in it (without CR and LF; the programming
    // code as "<programming code>", as the simulator logs it).
    [[nodiscard]] QByteArray raw() const { return m_in; }
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] int probes() const { return m_probes; }

private:
    void readable();
    void pace();

    int m_master = -1;
    int m_hold = -1;
    QString m_device;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_pacer;
    QElapsedTimer m_clock;
    qint64 m_sentAtStart = 0;
    qint64 m_lastWriteNs = 0;
    qint64 m_longestPauseNs = 0;
    bool m_paced = true;
    QByteArray m_out;
    QByteArray m_in;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
    int m_probes = 0;
    bool m_afterProbe = false;
    Responder m_responder;
};

// The port number the link tests use, pointed at a device through KX7_COMM<N>.
void useDeviceForPort(int port, const QString& device);

// Opens `port` as port `number` on `device`; false when there is no device or it fails.
bool openOnDevice(CommPort& port, const QString& device, int number = 1);

} // namespace kx7::test
