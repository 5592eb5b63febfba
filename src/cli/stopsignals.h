#pragma once

// SIGINT, SIGTERM and SIGHUP while kx7 talks to a relay, through the program's own ExitSignals:
// the event loop reads the signal and asks the session to stop, which ends the line in
// progress, says goodbye to the relay and lets the command record what was done.

#include "store/exitsignals.h"

#include <functional>

namespace kx7::cli {

class StopSignals {
public:
    // One instance at a time; the previous handlers come back when it is destroyed.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal received, 0 while none came.
    [[nodiscard]] int received() const { return m_signal; }
    // Called once, for the first signal, from the event loop.
    std::function<void(int signal)> onStop;

private:
    ExitSignals m_signals;
    int m_signal = 0;
};

// "SIGINT", "SIGTERM", "SIGHUP".
[[nodiscard]] const char* signalName(int signal);

} // namespace kx7::cli
