/*
 * Maps a port number to a device name and takes network device names apart. The overloads of
 * portDevice() end in the one with four arguments, which gets its sources as functions; the one
 * with a number alone supplies the real environment, the lookup left by setStoredDevices() and the
 * file system. A configured or stored name is returned without a check that the device exists.
 */
#include "portdevice.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace kx7 {

QString portDevice(int portNumber, const EnvironmentLookup& environment,
                   const DeviceExists& exists) {
    return portDevice(
        portNumber, environment, [](const QString&) { return QString(); }, exists);
}

QString portDevice(int portNumber, const EnvironmentLookup& environment,
                   const EnvironmentLookup& stored, const DeviceExists& exists) {
    if (portNumber < 1)
        return {};
    const QString configured = environment(QStringLiteral("KX7_COMM%1").arg(portNumber));
    if (!configured.isEmpty())
        return configured;
    const QString inStore = stored(QStringLiteral("Device%1").arg(portNumber));
    if (!inStore.isEmpty())
        return inStore;
    const QString usb = QStringLiteral("/dev/ttyUSB%1").arg(portNumber - 1);
    return exists(usb) ? usb : QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

namespace {

// KX7_COMM<N> set to nothing is a mistake in a script, not a request for the default device: a
// relay-shaped command sent to some other serial device could do harm there.
bool environmentSetButEmpty(int portNumber) {
    // Tested apart from the lookup in portDevice(), which gets an empty text both for an unset
    // variable and for an empty one and would go on to the next source.
    const QByteArray name = QStringLiteral("KX7_COMM%1").arg(portNumber).toLatin1();
    return qEnvironmentVariableIsSet(name.constData()) &&
           qEnvironmentVariableIsEmpty(name.constData());
}

EnvironmentLookup& storedDevices() {
    static EnvironmentLookup lookup;
    return lookup;
}

} // namespace

void setStoredDevices(EnvironmentLookup stored) {
    storedDevices() = std::move(stored);
}

QString portDevice(int portNumber) {
    if (environmentSetButEmpty(portNumber))
        return {};
    const EnvironmentLookup& stored = storedDevices();
    // Calling an empty std::function throws, so the stored lookup is tested first: it is empty
    // until setStoredDevices() has run.
    return portDevice(
        portNumber, [](const QString& name) { return qEnvironmentVariable(name.toLatin1()); },
        [&stored](const QString& key) { return stored ? stored(key) : QString(); },
        [](const QString& path) { return QFile::exists(path); });
}

QString portDeviceProblem(int portNumber) {
    if (portNumber >= 1 && environmentSetButEmpty(portNumber))
        return QStringLiteral("KX7_COMM%1 is set but empty").arg(portNumber);
    return QStringLiteral("No device for port %1").arg(portNumber);
}

QString portDeviceCaption(const QString& device) {
    const QByteArray path = QFile::encodeName(device);
    // errno is read only after access() has failed, when it holds that call's reason. A missing
    // path gives ENOENT and so no suffix.
    const bool refused = !path.isEmpty() && ::access(path.constData(), R_OK | W_OK) != 0 &&
                         (errno == EACCES || errno == EPERM);
    return refused ? device + QStringLiteral(" (no access)") : device;
}

bool isTcpDevice(const QString& device) {
    return device.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive);
}

std::optional<TcpAddress> tcpAddress(const QString& device) {
    if (!isTcpDevice(device))
        return std::nullopt;
    const QString rest = device.mid(6);
    // The last colon, because an IPv6 host has its own: [::1]:4001 splits into [::1] and 4001, and
    // the brackets then come off.
    const qsizetype colon = rest.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QString host = rest.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QString portText = rest.mid(colon + 1);
    // Digits only: toUInt would also take "+5" or " 5".
    const bool digits = !portText.isEmpty() && portText.size() <= 5 &&
                        std::all_of(portText.begin(), portText.end(),
                                    [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Five digits at most fit a uint, and 0 stands for unusable text. The range is tested before
    // the narrowing to quint16, which would turn 65536 into 0.
    const uint port = digits ? portText.toUInt() : 0;
    if (host.isEmpty() || host.contains(u'/') || port < 1 || port > 65535)
        return std::nullopt;
    return TcpAddress{host, quint16(port)};
}

} // namespace kx7
