#pragma once

// The simulator's end of the serial line: a pseudo-terminal it creates, or a serial device it
// is given; received lines, paced replies, the transcript log and the injected faults.

#include "relay.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace relaysim {

enum class Fault { None, Silent, Garbage, StopAfter, VanishAfter };

struct Config {
    Build build = Build::Toc;
    int options = 1984;
    bool pace = false;
    Fault fault = Fault::None;
    long faultCount = 0;
    std::string device; // empty: create a pseudo-terminal
    std::string logPath;
    std::vector<std::string> presets;
    MeterConfig meter;
};

class Wire {
public:
    explicit Wire(const Config& config);
    ~Wire();
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    // Opens the line; returns the device path the utility should open, empty on failure.
    std::string open();
    // Serves until the line vanishes by fault or an unrecoverable error; returns the exit code.
    int serve();

private:
    void received(char c);
    void lineComplete();
    void flushLog();
    void answer(const std::string& reply);
    void write(const std::string& bytes);
    [[nodiscard]] std::string garbage();
    [[nodiscard]] long elapsedMs() const;

    Config m_config;
    Relay m_relay;
    int m_fd = -1;     // what the simulator reads and writes
    int m_holdFd = -1; // its own handle on the pty's far end, so a closed port is no hang-up
    std::string m_line;
    std::string m_pendingLog; // the last line, logged once its terminator is known
    long m_pendingAt = 0;
    std::FILE* m_log = nullptr;
    long m_replies = 0;
    bool m_vanish = false;
    unsigned m_seed = 12345;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace relaysim
