#pragma once

// Which device a port number opens. Port N (1 to 4 in practice, any number above 0 allowed)
// opens the device named by the environment variable KX7_COMM<N> when it is set and not empty;
// otherwise the store's [CommPort] Device<N> when that is not empty; otherwise /dev/ttyUSB<N-1>
// when that exists (a USB serial adapter), else /dev/ttyS<N-1>.
// A device named "tcp://HOST:PORT" is a serial device server on the network (raw TCP).

#include <QString>
#include <functional>
#include <optional>

namespace kx7 {

using EnvironmentLookup = std::function<QString(const QString& name)>;
using DeviceExists = std::function<bool(const QString& path)>;

// The empty text for a port number below 1.
[[nodiscard]] QString portDevice(int portNumber, const EnvironmentLookup& environment,
                                 const DeviceExists& exists);

// The same with the store's device names (`stored` gets "Device<N>").
[[nodiscard]] QString portDevice(int portNumber, const EnvironmentLookup& environment,
                                 const EnvironmentLookup& stored, const DeviceExists& exists);

// Where the overload below finds the store's device names. The link does not know the store:
// the program (window or kx7) hands in its lookup at start-up; until then none is stored.
void setStoredDevices(EnvironmentLookup stored);

// The same against the process environment, the store and the file system; the empty text
// also when KX7_COMM<N> is set but empty.
[[nodiscard]] QString portDevice(int portNumber);

// Why portDevice(portNumber) is empty: "KX7_COMM1 is set but empty", else "No device for port N".
[[nodiscard]] QString portDeviceProblem(int portNumber);

// The device as the port dialog shows it: its path, and " (no access)" when the device exists
// but this user may not open it for reading and writing (on Debian: not in the dialout group).
// A missing device is shown as it is; opening it reports that.
[[nodiscard]] QString portDeviceCaption(const QString& device);

// A serial device server's address taken from a device name.
struct TcpAddress {
    QString host;
    quint16 port = 0;
};

// Whether the device name names a network address ("tcp://" in any letter case).
[[nodiscard]] bool isTcpDevice(const QString& device);
// "tcp://HOST:PORT" (an IPv6 host in brackets: "tcp://[::1]:4001"); nullopt when the host is
// empty or the port is not a whole number from 1 to 65535.
[[nodiscard]] std::optional<TcpAddress> tcpAddress(const QString& device);

} // namespace kx7
