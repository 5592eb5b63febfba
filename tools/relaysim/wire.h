#pragma once

// The simulator's end of the serial line: a pseudo-terminal it creates, or a serial device it
// is given; received lines, paced replies, the transcript log and the injected faults.
//
// A command ends at CR (the LF after it is part of its ending); an LF anywhere else stays in
// the command, as a relay reads it. A lenient relay drops every LF.
// Output goes out of one queue: replies in the order of their commands, pauses between reply
// lines (line gap), the data dump between replies without a pause (streaming), and the
// programming banner sent unasked.

#include "relay.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

namespace relaysim {

enum class Fault { None, Silent, Garbage, StopAfter, VanishAfter, VanishAt };

// How the reply to "S" is spoiled: without its version line, NUL bytes for every digit of the
// values, sent `count` times back to back, or `count` bytes without a line end sent ahead of it
// as fast as the line takes them.
enum class SettingsFault { None, NoVersion, Nul, Repeat, Flood };

struct Config {
    Build build = Build::Toc;
    int options = 1984;
    bool pace = false;
    bool pacedInput = false; // take one received character per character time
    Fault fault = Fault::None;
    long faultCount = 0;
    SettingsFault settingsFault = SettingsFault::None;
    long settingsFaultCount = 0;
    std::string device; // empty: create a pseudo-terminal
    long tcpPort = -1;  // 0 and above: listen on 127.0.0.1 at this port (0: any free one)
    std::string logPath;
    std::vector<std::string> presets;
    Manner manner;
    long lineGapMs = 0;       // pause after each line of a reply but its last
    bool stream = false;      // the data dump runs from the start until RMTDMPEN=0
    long bannerAfterMs = -1;  // the banner, unasked, this long after the first command
    long bannerRepeatMs = -1; // from the first command, the banner back to back this long
    long pieceGapMinMs = -1;  // every reply in pieces of 1 to 6 characters, this long or
    long pieceGapMaxMs = -1;  // up to that apart (-1: in one go)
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
    std::string listen();
    // With no client connected, waits for one (up to `waitNs`); false on an unrecoverable error.
    bool acceptClient(long long waitNs);
    void clientGone();
    void received(char c);
    void lineComplete();
    void flushLog();
    void answer(const std::string& reply);
    void queue(const std::string& bytes, long gapMs, bool reply, bool unpaced = false);
    // As queue, cut into pieces with pauses between them when the relay answers in pieces.
    void queuePieces(const std::string& bytes, long gapMs, bool reply);
    [[nodiscard]] long randomBetween(long low, long high);
    // The reply to "S" as the settings fault spoils it; a flood is queued ahead of it.
    std::string spoilSettings(std::string reply);
    // Writes what is due; returns the nanoseconds until the next character is due, -1: none.
    long long sendDue();
    void replySent();
    void vanish(); // the line is gone: closed, and serving ends
    [[nodiscard]] std::string garbage();
    [[nodiscard]] long elapsedMs() const;

    Config m_config;
    Relay m_relay;
    int m_fd = -1;       // what the simulator reads and writes
    int m_holdFd = -1;   // its own handle on the pty's far end, so a closed port is no hang-up
    int m_listenFd = -1; // listening for a device server's client (--tcp)
    struct Piece {
        std::string bytes;
        long gapMs = 0; // pause before its first character
        bool endsReply = false;
        bool unpaced = false; // as fast as the line takes it, even on a paced line
    };
    std::deque<Piece> m_out;
    std::size_t m_sent = 0; // of the first piece
    bool m_gapTaken = false;
    std::chrono::steady_clock::time_point m_due = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_bannerAt{};
    bool m_bannerPending = false;
    std::chrono::steady_clock::time_point m_repeatUntil{}; // banners repeated until then
    std::chrono::steady_clock::time_point m_readDue{};     // the next character to take
    std::string m_line;
    bool m_afterCR = false;
    std::string m_pendingLog; // the last line, logged once its terminator is known
    long m_pendingAt = 0;
    std::FILE* m_log = nullptr;
    long m_replies = 0; // answered (for stop-after)
    long m_written = 0; // on the wire (for vanish-after)
    long m_linesIn = 0; // lines received (for vanish-at)
    bool m_vanish = false;
    unsigned m_seed = 12345;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace relaysim
