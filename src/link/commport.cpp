#include "commport.h"

#include "linktrace.h"
#include "portdevice.h"
#include "settings/textutil.h"

#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>
#include <sys/ioctl.h>

namespace kx7 {

CommPort::CommPort(QObject* parent) : QObject(parent), m_port(this), m_socket(this) {
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer);
    connect(&m_quiet, &QTimer::timeout, this, &CommPort::raiseCommEvent);
    m_burst.setSingleShot(true);
    m_burst.setTimerType(Qt::PreciseTimer);
    connect(&m_burst, &QTimer::timeout, this, &CommPort::burstTimedOut);
    connect(&m_port, &QSerialPort::readyRead, this, &CommPort::collect);
    connect(&m_port, &QSerialPort::errorOccurred, this, &CommPort::failed);
    connect(&m_socket, &QTcpSocket::readyRead, this, &CommPort::collect);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &CommPort::socketFailed);
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { socketFailed(QAbstractSocket::RemoteHostClosedError); });
}

CommPort::~CommPort() {
    close();
}

QString CommPort::lostReason(QSerialPort::SerialPortError error) {
    // QSerialPort's errorString() can carry a stale errno ("File exists") for these.
    switch (error) {
    case QSerialPort::ReadError:
        return tr("Reading from the port failed.");
    case QSerialPort::WriteError:
        return tr("Writing to the port failed.");
    default:
        return tr("The device is no longer there.");
    }
}

QString CommPort::lostReason(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return tr("The device server closed the connection.");
    case QAbstractSocket::NetworkError:
        return tr("The network connection to the device server failed.");
    default:
        return tr("The connection to the device server failed.");
    }
}

int CommPort::quietMs(int baudRate) {
    constexpr int kCharacters = 5;
    constexpr int kBitsPerCharacter = 10; // start, 8 data, stop
    return (kCharacters * kBitsPerCharacter * 1000 + baudRate - 1) / baudRate;
}

QString CommPort::deviceName() const {
    return portDevice(m_portNumber);
}

bool CommPort::open(QString* error) {
    close();
    if (m_testDevice) {
        m_io = m_testDevice;
        m_openError.clear();
        m_state =
            m_io->open(QIODevice::ReadWrite | QIODevice::Unbuffered) ? State::Open : State::Closed;
        return isOpen();
    }
    const QString device = deviceName();
    if (device.isEmpty()) {
        m_openError = portDeviceProblem(m_portNumber);
        if (error)
            *error = m_openError;
        return false;
    }
    m_openError.clear();
    if (!(isTcpDevice(device) ? openNetwork(device, &m_openError)
                              : openSerial(device, &m_openError))) {
        m_openError = device + QStringLiteral(": ") + m_openError;
        if (error)
            *error = m_openError;
        return false;
    }
    m_state = State::Open;
    return true;
}

bool CommPort::openSerial(const QString& device, QString* error) {
    m_io = &m_port;
    m_port.setPortName(device);
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(kReadBufferSize);
    if (!m_port.open(QIODevice::ReadWrite)) {
        *error = m_port.errorString();
        return false;
    }
    m_port.clear(); // nothing stale from an earlier session is taken for a reply
    return true;
}

bool CommPort::openNetwork(const QString& device, QString* error) {
    m_io = &m_socket;
    const auto address = tcpAddress(device);
    if (!address) {
        *error = tr("not a network address of the form tcp://HOST:PORT (port 1 to 65535)");
        return false;
    }
    // A peer that floods is held back by the network itself: Qt reads no more than this ahead.
    m_socket.setReadBufferSize(kReadBufferSize);
    m_socket.connectToHost(address->host, address->port);
    // Bounded: an unreachable server holds the open for kConnectMs at most.
    if (!m_socket.waitForConnected(kConnectMs)) {
        *error = m_socket.error() == QAbstractSocket::SocketTimeoutError
                     ? tr("no connection within %1 seconds").arg(kConnectMs / 1000)
                     : m_socket.errorString();
        m_socket.abort();
        return false;
    }
    // A relay's reply is a few characters at a time; none of them may wait for more.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

void CommPort::close() {
    m_quiet.stop();
    m_burst.stop();
    m_burstClock.invalidate();
    m_runOn = false;
    m_received.clear();
    m_expected.clear();
    m_expectedSeen.clear();
    m_expectedArrived = false;
    m_dropLineFeed = false;
    m_state = State::Closed; // before the socket's own close signals
    if (m_port.isOpen())
        m_port.close();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.flush();
        m_socket.abort();
    }
    if (m_testDevice)
        m_testDevice->close();
}

void CommPort::output(const QString& text) {
    if (!isOpen())
        return;
    const QByteArray bytes = toRelayBytes(text);
    m_io->write(bytes);
    if (m_observer)
        m_observer->sent(bytes);
    if (m_io == m_testDevice)
        return;
    // At 2400 baud, 8N1: ten bit times a character, after whatever is still going out.
    const qint64 lineNs = qint64(bytes.size()) * 10 * 1'000'000'000LL / kBaudRate;
    m_lineFree = m_lineFree.hasExpired()
                     ? QDeadlineTimer(std::chrono::nanoseconds(lineNs), Qt::PreciseTimer)
                     : QDeadlineTimer::addNSecs(m_lineFree, lineNs);
}

QByteArray CommPort::readPort() {
    QByteArray bytes = m_io->readAll();
    if (m_observer && !bytes.isEmpty())
        m_observer->received(bytes);
    return bytes;
}

QString CommPort::input() {
    if (m_io->isOpen())
        take(readPort());
    m_expectedArrived = false; // the handler has it now
    return fromRelayBytes(std::exchange(m_received, {}));
}

qsizetype CommPort::countWaiting() const {
    return m_received.size() + (m_io->isOpen() ? m_io->bytesAvailable() : 0);
}

void CommPort::expectReply(const QString& reply) {
    m_expected = toRelayBytes(reply).toUpper();
    m_expectedSeen.clear();
}

void CommPort::take(QByteArray bytes) {
    if (m_dropLineFeed && !bytes.isEmpty()) {
        m_dropLineFeed = false;
        if (bytes.startsWith('\n'))
            bytes.remove(0, 1);
    }
    if (!m_expected.isEmpty() && !bytes.isEmpty()) {
        // The expected reply is followed over every piece it comes in, whatever was handed over
        // between them: a relay or an adapter may pause inside it longer than the quiet time.
        const qsizetype before = m_expectedSeen.size();
        m_expectedSeen += bytes.toUpper();
        const qsizetype whole = m_expected.size();
        const bool lineFeedAfter =
            m_expectedSeen.size() == whole + 1 && m_expectedSeen.endsWith('\n');
        if (m_expectedSeen.size() <= whole && m_expected.startsWith(m_expectedSeen)) {
            if (m_expectedSeen.size() == whole) { // whole; a LF that follows is its line end
                m_expectedArrived = true;
                m_dropLineFeed = m_expected.endsWith('\r');
                m_expected.clear();
            }
        } else if (lineFeedAfter && m_expectedSeen.startsWith(m_expected)) {
            bytes.remove(whole - before, 1); // the line end's LF came with it
            m_expectedArrived = true;
            m_expected.clear();
        } else {
            m_expected.clear(); // some other reply: taken when the line goes quiet
        }
    }
    m_received += bytes;
}

bool CommPort::flushOutput(int ms) {
    const QDeadlineTimer deadline(ms);
    while (isOpen() && m_io->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_io->waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

void CommPort::waitUntilSent(int ms) {
    const QDeadlineTimer bound(ms, Qt::PreciseTimer);
    const auto queued = [this] {
        if (!isOpen())
            return false;
        if (m_io->bytesToWrite() > 0)
            return true;
        int pending = 0; // what the system holds for a serial device
        return m_io == &m_port && ::ioctl(int(m_port.handle()), TIOCOUTQ, &pending) == 0 &&
               pending > 0;
    };
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (isOpen() && !bound.hasExpired() && (queued() || !m_lineFree.hasExpired())) {
        const qint64 left = m_lineFree.hasExpired() ? 2 : m_lineFree.remainingTime();
        tick.start(int(std::clamp<qint64>(left, 1, 20)));
        loop.exec();
    }
}

void CommPort::collect() {
    // Only collects: the handler runs from the quiet-line timer, never inside readyRead.
    take(readPort());
    if (m_received.isEmpty())
        return; // already taken by input()
    if (std::exchange(m_expectedArrived, false)) {
        m_quiet.start(0); // still outside readyRead
        return;
    }
    if (!m_burstClock.isValid()) {
        m_burstClock.start();
        m_burst.start(kRunOnMs);
    }
    // The quiet time keeps a reply whole across its inner CRs; input that runs on is cut at a
    // line end instead.
    // Both set the interval: start() alone would keep a 0 from the line before.
    if (m_received.size() >= kBurstLimit || (m_runOn && m_received.endsWith('\r')))
        m_quiet.start(0);
    else
        m_quiet.start(quietMs(kBaudRate));
}

void CommPort::receiveForTest(const QByteArray& bytes) {
    m_received += bytes;
    raiseCommEvent();
}

void CommPort::burstTimedOut() {
    // An expected reply longer than the run-on time (a long settings line's echo) is no run-on
    // text while it is still arriving: cut now, its rest would no longer match and would wait
    // for the quiet time.
    if (!m_expected.isEmpty() && !m_received.isEmpty() && m_expected.startsWith(m_expectedSeen)) {
        m_burst.start(kRunOnMs);
        return;
    }
    if (m_runOn || m_received.endsWith('\r')) {
        raiseCommEvent();
        return;
    }
    m_runOn = true;
    m_burst.start(int(qMax<qint64>(1, kBurstMs - m_burstClock.elapsed())));
}

void CommPort::raiseCommEvent() {
    m_quiet.stop();
    m_burst.stop();
    m_burstClock.invalidate();
    m_runOn = false;
    if (m_received.isEmpty() && (!m_io->isOpen() || m_io->bytesAvailable() == 0))
        return;
    m_eventCode = kCharactersReceived;
    emit commEvent(m_eventCode);
}

void CommPort::failed(QSerialPort::SerialPortError error) {
    const bool deviceFailed = error == QSerialPort::ResourceError ||
                              error == QSerialPort::ReadError || error == QSerialPort::WriteError;
    if (!deviceFailed || m_io != &m_port)
        return;
    reportLost(lostReason(error));
}

void CommPort::socketFailed(QAbstractSocket::SocketError error) {
    // A wait for written bytes that runs out is no failure of the connection.
    if (error == QAbstractSocket::SocketTimeoutError || m_io != &m_socket)
        return;
    reportLost(lostReason(error));
}

void CommPort::reportLost(const QString& reason) {
    if (m_state != State::Open)
        return;
    // A vanished device raises a burst of errors: the first one closes and reports, the rest
    // find the state no longer open. Closing waits for the event loop, outside QSerialPort's
    // own notification.
    m_state = State::Lost;
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (m_state != State::Lost)
                return; // closed or reopened meanwhile
            m_quiet.stop();
            m_burst.stop();
            m_burstClock.invalidate();
            m_received.clear();
            if (m_port.isOpen())
                m_port.close();
            if (m_socket.state() != QAbstractSocket::UnconnectedState)
                m_socket.abort();
            emit lost(reason);
        },
        Qt::QueuedConnection);
}

} // namespace kx7
