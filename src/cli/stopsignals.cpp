/*
 * Latches the first stop signal that ExitSignals reports and passes it to onStop, and gives signal
 * numbers their names.
 */
#include "stopsignals.h"

#include <csignal>

namespace kx7::cli {

StopSignals::StopSignals() {
    // Later signals change nothing: the stop under way is bounded.
    QObject::connect(&m_signals, &ExitSignals::exitRequested, &m_signals, [this] {
        if (m_signal != 0 || m_signals.signalNumber() == 0)
            return;
        // Stored before the callback, so received() already returns the number inside onStop.
        m_signal = m_signals.signalNumber();
        if (onStop)
            onStop(m_signal);
    });
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace kx7::cli
