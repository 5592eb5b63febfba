#include "portdevice.h"

#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace kx7 {

QString portDevice(int portNumber, const EnvironmentLookup& environment,
                   const DeviceExists& exists) {
    if (portNumber < 1)
        return {};
    const QString configured = environment(QStringLiteral("KX7_COMM%1").arg(portNumber));
    if (!configured.isEmpty())
        return configured;
    const QString usb = QStringLiteral("/dev/ttyUSB%1").arg(portNumber - 1);
    return exists(usb) ? usb : QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

QString portDevice(int portNumber) {
    return portDevice(
        portNumber, [](const QString& name) { return qEnvironmentVariable(name.toLatin1()); },
        [](const QString& path) { return QFile::exists(path); });
}

QString portDeviceCaption(const QString& device) {
    const QByteArray path = QFile::encodeName(device);
    const bool refused = !path.isEmpty() && ::access(path.constData(), R_OK | W_OK) != 0 &&
                         (errno == EACCES || errno == EPERM);
    return refused ? device + QStringLiteral(" (no access)") : device;
}

} // namespace kx7
