#pragma once

// The serial control of the relay link: port number, open, output, input, count waiting and
// the comm event, over QSerialPort at 2400 baud, no parity, 8 data bits, 1 stop bit, no flow
// control. Nothing else in the program touches QSerialPort, and this class shows no dialogs.
//
// Replies come a character at a time (about 4.2 ms apart at 2400 baud). The comm event is not
// raised per character: readyRead only collects bytes and restarts a quiet-line timer, and the
// event is raised once the line has been quiet for five character times, so a reply the relay
// sends in one go reaches the handler in one piece. Raising it from a timer, outside readyRead,
// also lets the handler wait or show a box while further bytes keep arriving.
//
// A relay that never pauses (a data dump running) must still be heard: once input has run on
// for kRunOnMs without a quiet gap, the event is raised at the next CR, so the handler sees a
// text that ends a line; with no CR by kBurstMs, it is raised all the same.
//
// A reply known in advance (the echo of a sent settings line) needs no quiet time: once the
// input since it was expected is exactly that text, however many pieces it came in, the event is
// raised at once. A LF that directly follows it (in the same piece or a later one) is the rest
// of its line end and is dropped, so it does not stand in front of the next reply. While the
// input is the start of that text, it is not cut as run-on input.
//
// A device named "tcp://HOST:PORT" is a serial device server on the network: the same bytes
// go over a raw TCP connection (QTcpSocket) instead of QSerialPort, and everything above holds
// unchanged. The line settings then belong to the server, set up for the relay's 2400 8N1.
// A refused connection fails the open like a missing device; a connection lost while open is
// reported like a vanished device.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

namespace kx7 {

class LinkObserver;

class CommPort : public QObject {
    Q_OBJECT

public:
    enum class State { Closed, Open, Lost };

    // The comm event code for "characters received", the only one raised.
    static constexpr int kCharactersReceived = 2;
    static constexpr int kBaudRate = 2400;
    // A relay that never pauses still gets its text handled in pieces of this size.
    static constexpr qsizetype kBurstLimit = 4096;
    // What the device may hold for the program before it is read: a flood waits in the system.
    static constexpr qint64 kReadBufferSize = 64 * 1024;
    // Continuous input is handed over at the first CR after kRunOnMs, and by kBurstMs at most.
    static constexpr int kRunOnMs = 50;
    static constexpr int kBurstMs = 100;
    // A network connection that is not made within this time fails the open.
    static constexpr int kConnectMs = 3000;

    explicit CommPort(QObject* parent = nullptr);
    ~CommPort() override;

    void setPortNumber(int number) { m_portNumber = number; }
    [[nodiscard]] int portNumber() const { return m_portNumber; }
    // The device the current port number opens.
    [[nodiscard]] QString deviceName() const;

    // Opens the device of the port number; false with the system's reason when it cannot.
    bool open(QString* error = nullptr);
    // The reason the last open failed, naming the device or address; empty after a good open.
    [[nodiscard]] const QString& openError() const { return m_openError; }
    void close();
    [[nodiscard]] bool isOpen() const { return m_state == State::Open; }
    [[nodiscard]] State state() const { return m_state; }

    // Writes the text unchanged, one byte per character; nothing when the port is not open.
    void output(const QString& text);
    // All characters received and not yet read; reading removes them.
    QString input();
    [[nodiscard]] qsizetype countWaiting() const;
    [[nodiscard]] int commEventCode() const { return m_eventCode; }
    // The next reply, when it is exactly `reply` (letter case aside), raises the comm event
    // without waiting for the line to go quiet. Holds for one reply; empty: none expected.
    void expectReply(const QString& reply);
    // Is handed every chunk written and every chunk read, as it passes; nullptr: none.
    void setObserver(LinkObserver* observer) { m_observer = observer; }
    // Waits up to `ms` until everything written has been handed to the device.
    bool flushOutput(int ms);
    // Runs the event loop until everything written has left the port: handed to the device,
    // drained from the system's queue, and given the time its characters take at 2400 baud
    // from when they were written. A pause the relay must see starts only then. At most `ms`.
    void waitUntilSent(int ms);

    // The quiet time that ends a burst: five character times of 10 bits, rounded up.
    [[nodiscard]] static int quietMs(int baudRate);
    // What "Communication Lost" says of a device failure.
    [[nodiscard]] static QString lostReason(QSerialPort::SerialPortError error);
    [[nodiscard]] static QString lostReason(QAbstractSocket::SocketError error);

    // Seam for the fuzz target: bytes taken as if they had arrived and the line had then gone
    // quiet, so the dialogue can be driven without a device. The program never calls it.
    void receiveForTest(const QByteArray& bytes);
    // Seam for the engine's tests: open() opens `device` (in memory, taking every byte written)
    // instead of the port's own, and what is written takes no time on the line.
    void useDeviceForTest(QIODevice* device) { m_testDevice = device; }

signals:
    void commEvent(int code);
    // Raised once when the open device fails under the program (a USB adapter pulled out);
    // the port is closed by then. `reason` names the port's own error, never the system's
    // last error code, which by then belongs to some unrelated call.
    void lost(const QString& reason);

private:
    void collect();
    void take(QByteArray bytes); // newly read bytes into m_received
    QByteArray readPort();       // everything the device holds, shown to the observer
    void raiseCommEvent();
    void burstTimedOut();
    void failed(QSerialPort::SerialPortError error);
    void socketFailed(QAbstractSocket::SocketError error);
    void reportLost(const QString& reason);
    bool openSerial(const QString& device, QString* error);
    bool openNetwork(const QString& device, QString* error);

    QSerialPort m_port;
    LinkObserver* m_observer = nullptr;
    QTcpSocket m_socket;
    QIODevice* m_io = &m_port; // the one of the two the open device is
    QIODevice* m_testDevice = nullptr;
    QTimer m_quiet;
    QTimer m_burst;             // bounds a run of input without a quiet gap
    bool m_runOn = false;       // kRunOnMs have passed: the next CR hands the input over
    QElapsedTimer m_burstClock; // since the first character not yet handed over
    QByteArray m_received;
    QByteArray m_expected;     // upper case; empty when no reply is known in advance
    QByteArray m_expectedSeen; // upper case: the input since m_expected was set
    bool m_expectedArrived = false;
    QDeadlineTimer m_lineFree;   // when the characters written so far are all on the wire
    bool m_dropLineFeed = false; // an expected reply ended at its CR just now
    QString m_openError;
    int m_portNumber = 1;
    int m_eventCode = 0;
    State m_state = State::Closed;
};

} // namespace kx7
