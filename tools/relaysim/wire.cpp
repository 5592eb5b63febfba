#include "wire.h"

#include "link/linkdefaults.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace relaysim {
namespace {

// One character at 2400 baud, 8 data bits, no parity, 1 stop bit: 10 bit times.
constexpr long kCharacterNs = 1'000'000'000L * 10 / 2400;

bool makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B2400);
    ::cfsetospeed(&tio, B2400);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else
            out += c;
    }
    return out;
}

} // namespace

Wire::Wire(const Config& config)
    : m_config(config), m_relay(config.build, config.options, config.manner) {
    m_relay.setMeter(config.meter);
}

Wire::~Wire() {
    flushLog();
    if (m_log)
        std::fclose(m_log);
    if (m_holdFd >= 0)
        ::close(m_holdFd);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

std::string Wire::open() {
    for (const std::string& line : m_config.presets) {
        if (!m_relay.preset(line)) {
            std::fprintf(stderr, "kx7-relay-sim: the relay refuses --set \"%s\"\n", line.c_str());
            return {};
        }
    }
    if (!m_config.logPath.empty() && !(m_log = std::fopen(m_config.logPath.c_str(), "w"))) {
        std::fprintf(stderr, "kx7-relay-sim: cannot write %s\n", m_config.logPath.c_str());
        return {};
    }
    if (m_config.tcpPort >= 0)
        return listen();
    if (!m_config.device.empty()) {
        m_fd = ::open(m_config.device.c_str(), O_RDWR | O_NOCTTY);
        if (m_fd < 0 || !makeRaw(m_fd)) {
            std::fprintf(stderr, "kx7-relay-sim: %s: %s\n", m_config.device.c_str(),
                         std::strerror(errno));
            return {};
        }
        return m_config.device;
    }
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
        return {};
    const std::string path = ::ptsname(m_fd);
    // Holding the far end open keeps the pty alive between the utility's opens and closes; the
    // line discipline is raw, so nothing the simulator sends is echoed back to it.
    m_holdFd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (m_holdFd < 0 || !makeRaw(m_holdFd))
        return {};
    return path;
}

std::string Wire::listen() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_config.tcpPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 1) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "kx7-relay-sim: cannot listen on port %ld: %s\n", m_config.tcpPort,
                     std::strerror(errno));
        return {};
    }
    return "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

bool Wire::acceptClient(long long waitNs) {
    const timespec timeout{time_t(waitNs / 1'000'000'000LL), long(waitNs % 1'000'000'000LL)};
    pollfd p{m_listenFd, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, waitNs < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno != EINTR)
        return false;
    if (ready <= 0)
        return true;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return errno == EINTR || errno == ECONNABORTED || errno == EAGAIN;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // each character goes at once
    if (m_config.stream)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_fd = fd;
    return true;
}

void Wire::clientGone() {
    // Like a relay whose cable was pulled: it keeps its settings and mode, and what it was
    // sending is lost. The next client is served as the line's new far end.
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_sent = 0;
    m_gapTaken = false;
    m_line.clear();
    m_afterCR = false;
    flushLog();
}

int Wire::serve() {
    using Clock = std::chrono::steady_clock;
    if (m_config.stream) {
        m_relay.setDumping(true);
        // A UART sends whether anyone listens or not: a dump nobody reads is lost, not queued.
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    char buffer[256];
    for (;;) {
        if (m_listenFd >= 0 && m_fd < 0) {
            if (!acceptClient(-1))
                return 1;
            continue;
        }
        long long waitNs = sendDue();
        if (m_vanish)
            return 0;
        const auto now = Clock::now();
        if (m_bannerPending) {
            if (now >= m_bannerAt) {
                m_bannerPending = false;
                answer(m_relay.enterProgramming());
                continue;
            }
            const long long untilBanner = (m_bannerAt - now) / std::chrono::nanoseconds(1);
            waitNs = waitNs < 0 ? untilBanner : std::min(waitNs, untilBanner);
        }
        if (now < m_repeatUntil && m_out.empty()) {
            // The banner again as soon as the line is free: the line never goes quiet.
            answer(m_relay.enterProgramming());
            continue;
        }
        if (!m_pendingLog.empty()) {
            if (elapsedMs() - m_pendingAt >= 50) {
                flushLog(); // a line ended in CR without LF
                continue;
            }
            waitNs = waitNs < 0 ? 50'000'000LL : std::min(waitNs, 50'000'000LL);
        }
        // A relay takes its input at 2400 baud too: the next character one character time on.
        const bool holdInput = m_config.pacedInput && now < m_readDue;
        if (holdInput) {
            const long long untilRead = (m_readDue - now) / std::chrono::nanoseconds(1);
            waitNs = waitNs < 0 ? untilRead : std::min(waitNs, untilRead);
        }
        const timespec timeout{time_t(waitNs / 1'000'000'000LL), long(waitNs % 1'000'000'000LL)};
        pollfd p[2] = {{m_fd, short(holdInput ? 0 : POLLIN), 0}, {m_listenFd, POLLIN, 0}};
        const int ready =
            ::ppoll(p, m_listenFd >= 0 ? 2 : 1, waitNs < 0 ? nullptr : &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return 1;
        if (m_listenFd >= 0 && (p[1].revents & POLLIN) != 0) {
            const int other = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (other >= 0)
                ::close(other); // one client at a time
        }
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const ssize_t n = ::read(m_fd, buffer, m_config.pacedInput ? 1 : sizeof buffer);
        if (n > 0 && m_config.pacedInput)
            m_readDue = std::max(m_readDue, Clock::now()) + std::chrono::nanoseconds(kCharacterNs);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 && m_listenFd >= 0) {
            clientGone();
            continue;
        }
        if (n <= 0) {
            std::fprintf(stderr, "kx7-relay-sim: the line is gone\n");
            return 1;
        }
        for (ssize_t i = 0; i < n && !m_vanish; ++i)
            received(buffer[i]);
        if (m_vanish)
            return 0;
    }
}

void Wire::received(char c) {
    if (c == '\n') {
        if (std::exchange(m_afterCR, false)) { // the LF of a CR LF ending
            if (!m_pendingLog.empty()) {
                m_pendingLog += '\n';
                flushLog();
            }
            return;
        }
        if (m_config.manner.lenient)
            return;
        flushLog();
        m_line += c; // a relay reads its commands at CR: any other LF is part of the command
        return;
    }
    m_afterCR = false;
    flushLog();
    if (c != '\r') {
        m_line += c;
        return;
    }
    m_afterCR = true;
    const bool code = m_line == kx7::kDefaultProgrammingCode;
    m_pendingLog = (code ? std::string("<programming code>") : escaped(m_line)) + '\r';
    m_pendingAt = elapsedMs();
    lineComplete();
    m_line.clear();
}

void Wire::flushLog() {
    if (m_pendingLog.empty())
        return;
    if (m_log) {
        std::string text = m_pendingLog;
        const bool lf = text.back() == '\n';
        text.resize(text.size() - (lf ? 2 : 1));
        std::fprintf(m_log, "%ld\t%s\\r%s\n", m_pendingAt, text.c_str(), lf ? "\\n" : "");
        std::fflush(m_log);
    }
    m_pendingLog.clear();
}

void Wire::lineComplete() {
    if (m_config.fault == Fault::VanishAt && ++m_linesIn >= m_config.faultCount) {
        flushLog();
        vanish(); // before any answer: the line was heard, then the device was gone
        return;
    }
    if (m_config.bannerAfterMs >= 0 && m_replies == 0 && !m_bannerPending &&
        m_bannerAt == std::chrono::steady_clock::time_point{}) {
        m_bannerPending = true;
        m_bannerAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.bannerAfterMs);
    }
    if (m_config.bannerRepeatMs >= 0 && m_repeatUntil == std::chrono::steady_clock::time_point{})
        m_repeatUntil =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.bannerRepeatMs);
    std::string reply = m_relay.reply(m_line);
    if (m_line == "S" && reply.find('=') != std::string::npos)
        reply = spoilSettings(std::move(reply));
    switch (m_config.fault) {
    case Fault::Silent:
        return;
    case Fault::StopAfter:
        if (m_replies >= m_config.faultCount)
            return;
        break;
    case Fault::Garbage:
        if (!reply.empty())
            reply = garbage();
        break;
    case Fault::None:
    case Fault::VanishAfter:
    case Fault::VanishAt:
        break;
    }
    answer(reply);
}

void Wire::answer(const std::string& reply) {
    if (reply.empty())
        return;
    ++m_replies;
    if (m_config.lineGapMs <= 0) {
        queuePieces(reply, 0, true);
        return;
    }
    // A pause after every line but the last; a leading CR starts the first line, it ends none.
    std::size_t from = 0;
    long gap = 0;
    for (std::size_t at = 1; at < reply.size(); ++at) {
        if (reply[at] != '\r' || at + 1 == reply.size())
            continue;
        const std::size_t end = at + 1 < reply.size() && reply[at + 1] == '\n' ? at + 2 : at + 1;
        queuePieces(reply.substr(from, end - from), gap, false);
        gap = m_config.lineGapMs;
        from = end;
        at = end - 1;
    }
    queuePieces(reply.substr(from), gap, true);
}

void Wire::queuePieces(const std::string& bytes, long gapMs, bool reply) {
    if (m_config.pieceGapMinMs < 0) {
        queue(bytes, gapMs, reply);
        return;
    }
    // Like a relay (or an adapter, or a device server) that passes its reply on a few
    // characters at a time: the cuts fall anywhere, also between a CR and its LF.
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t length =
            std::min<std::size_t>(std::size_t(randomBetween(1, 6)), bytes.size() - from);
        const bool last = from + length == bytes.size();
        queue(bytes.substr(from, length), gapMs, reply && last);
        gapMs = randomBetween(m_config.pieceGapMinMs, m_config.pieceGapMaxMs);
        from += length;
    }
}

long Wire::randomBetween(long low, long high) {
    m_seed = m_seed * 1103515245u + 12345u;
    return low + long((m_seed >> 16) % unsigned(high - low + 1));
}

std::string Wire::spoilSettings(std::string reply) {
    switch (m_config.settingsFault) {
    case SettingsFault::NoVersion:
        // "...CFG = 1, 5, 1" CR LF "V = ..." CR: the reply ends at the CR of the CFG line.
        return reply.substr(0, reply.rfind("\r\nV = ") + 1);
    case SettingsFault::Nul:
        for (std::size_t at = 0, line = 0; at < reply.size(); ++at) {
            if (reply[at] == '\r')
                line = at + 1;
            else if (reply[at] >= '0' && reply[at] <= '9' && reply.compare(line, 4, "V = ") != 0 &&
                     reply.compare(line, 5, "\nV = ") != 0)
                reply[at] = '\0';
        }
        return reply;
    case SettingsFault::Repeat: {
        std::string repeated;
        for (long i = 0; i < m_config.settingsFaultCount; ++i)
            repeated += reply;
        return repeated;
    }
    case SettingsFault::Flood:
        queue(std::string(std::size_t(m_config.settingsFaultCount), 'A'), 0, false, true);
        return reply;
    case SettingsFault::None:
        break;
    }
    return reply;
}

void Wire::queue(const std::string& bytes, long gapMs, bool reply, bool unpaced) {
    // A relay starts a reply once it has read the line that asks for it, or once the reply
    // before it has left: its first character is complete one character time after that. A
    // paced first character due earlier would hide the utility's own time between replies.
    if (m_out.empty()) {
        const bool paced = m_config.pace || m_config.stream;
        m_due = std::max(m_due, std::chrono::steady_clock::now() +
                                    std::chrono::nanoseconds(paced ? kCharacterNs : 0));
    }
    m_out.push_back({bytes, gapMs, reply, unpaced});
}

long long Wire::sendDue() {
    using Clock = std::chrono::steady_clock;
    const bool paced = m_config.pace || m_config.stream;
    if (m_fd < 0)
        return -1; // no client connected: nothing goes anywhere
    for (;;) {
        if (m_out.empty()) {
            if (!m_config.stream || !m_relay.dumping())
                return -1;
            queue(m_relay.dumpLine(), 0, false); // back to back: the line never goes quiet
        }
        Piece& piece = m_out.front();
        const auto now = Clock::now();
        if (!m_gapTaken) {
            m_gapTaken = true;
            if (piece.gapMs > 0)
                m_due = std::max(m_due, now) + std::chrono::milliseconds(piece.gapMs);
        }
        if (m_due > now)
            return (m_due - now) / std::chrono::nanoseconds(1);
        // A UART sends back to back: each character is due one character time after the
        // previous one, so a late wake-up is caught up instead of stretching the reply.
        const bool pacedPiece = paced && !piece.unpaced;
        const std::size_t count = pacedPiece ? 1 : piece.bytes.size() - m_sent;
        const ssize_t n = ::write(m_fd, piece.bytes.data() + m_sent, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && m_config.stream)
            m_sent += count; // nobody reads: the characters are gone
        else if (n <= 0)
            return -1;
        else
            m_sent += std::size_t(n);
        if (pacedPiece)
            m_due += std::chrono::nanoseconds(kCharacterNs);
        if (m_sent < piece.bytes.size())
            continue;
        const bool reply = piece.endsReply;
        m_out.pop_front();
        m_sent = 0;
        m_gapTaken = false;
        if (reply)
            replySent();
        if (m_vanish)
            return -1;
    }
}

void Wire::replySent() {
    ++m_written;
    if (m_config.fault == Fault::VanishAfter && m_written >= m_config.faultCount)
        vanish();
}

void Wire::vanish() {
    ::close(m_fd);
    m_fd = -1;
    if (m_holdFd >= 0)
        ::close(m_holdFd);
    m_holdFd = -1;
    m_vanish = true;
}

std::string Wire::garbage() {
    m_seed = m_seed * 1103515245u + 12345u;
    std::string junk(5 + (m_seed >> 16) % 36, ' ');
    for (char& c : junk) {
        m_seed = m_seed * 1103515245u + 12345u;
        c = char('!' + (m_seed >> 16) % 94);
    }
    return junk + '\r';
}

long Wire::elapsedMs() const {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - m_start)
                    .count());
}

} // namespace relaysim
