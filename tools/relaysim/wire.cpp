#include "wire.h"

#include "link/linkdefaults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

timespec addNs(timespec t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000L) {
        t.tv_nsec -= 1'000'000'000L;
        ++t.tv_sec;
    }
    return t;
}

} // namespace

Wire::Wire(const Config& config) : m_config(config), m_relay(config.build, config.options) {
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

int Wire::serve() {
    char buffer[256];
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, m_pendingLog.empty() ? -1 : 50);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return 1;
        if (ready == 0) {
            flushLog(); // a line ended in CR without LF
            continue;
        }
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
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
        if (!m_pendingLog.empty() && m_line.empty()) {
            m_pendingLog += '\n';
            flushLog();
        }
        return; // the relay reads lines at CR; the LF that follows is no part of the next one
    }
    flushLog();
    if (c != '\r') {
        m_line += c;
        return;
    }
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
    std::string reply = m_relay.reply(m_line);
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
        break;
    }
    answer(reply);
}

void Wire::answer(const std::string& reply) {
    if (reply.empty())
        return;
    write(reply);
    ++m_replies;
    if (m_config.fault == Fault::VanishAfter && m_replies >= m_config.faultCount) {
        ::close(m_fd);
        m_fd = -1;
        if (m_holdFd >= 0)
            ::close(m_holdFd);
        m_holdFd = -1;
        m_vanish = true;
    }
}

void Wire::write(const std::string& bytes) {
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    for (std::size_t i = 0; i < bytes.size();) {
        // A UART sends back to back: each character is due one character time after the
        // previous one, so a late wake-up is caught up instead of stretching the reply.
        const std::size_t count = m_config.pace ? 1 : bytes.size() - i;
        const ssize_t n = ::write(m_fd, bytes.data() + i, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        i += std::size_t(n);
        if (m_config.pace) {
            due = addNs(due, kCharacterNs);
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
        }
    }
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
