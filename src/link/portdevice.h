#pragma once

// Which device a port number opens. Port N (1 to 4 in practice, any number above 0 allowed)
// opens the device named by the environment variable KX7_COMM<N> when it is set and not empty;
// otherwise /dev/ttyUSB<N-1> when that exists (a USB serial adapter), else /dev/ttyS<N-1>.

#include <QString>
#include <functional>

namespace kx7 {

using EnvironmentLookup = std::function<QString(const QString& name)>;
using DeviceExists = std::function<bool(const QString& path)>;

// The empty text for a port number below 1.
[[nodiscard]] QString portDevice(int portNumber, const EnvironmentLookup& environment,
                                 const DeviceExists& exists);

// The same against the process environment and the file system.
[[nodiscard]] QString portDevice(int portNumber);

// The device as the port dialog shows it: its path, and " (no access)" when the device exists
// but this user may not open it for reading and writing (on Debian: not in the dialout group).
// A missing device is shown as it is; opening it reports that.
[[nodiscard]] QString portDeviceCaption(const QString& device);

} // namespace kx7
