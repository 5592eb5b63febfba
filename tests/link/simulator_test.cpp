// The relay simulator the link tests run against: strict by default, as a relay is, and
// lenient only when asked.

#include "link/commport.h"
#include "link/linkdefaults.h"
#include "relayfixtures.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace kx7;
using namespace kx7::test;

namespace {

const QString kUnrecognized = QStringLiteral("\runrecognized keyword\r");
const QString kOptions = QStringLiteral("\rOPTIONS = 1984\r");
const QString kTerminated = QStringLiteral("\rKX7TLN PROGRAMMING UTILITY TERMINATED\r");

// Writes `sent` to the relay and returns everything it answers within the time.
QString exchange(CommPort& port, const QString& sent) {
    QString reply;
    port.output(sent);
    waitUntil(
        [&] {
            reply += port.input();
            return false;
        },
        600);
    return reply + port.input();
}

TEST(RelaySimulator, isStrictUnlessAskedToBeLenient) {
    const struct {
        const char* sent;
        QString strict;
        QString lenient;
    } rows[] = {
        {"GETOPTIONS\r\n", kOptions, kOptions},
        {"GETOPTIONS\r", kOptions, kOptions}, // a bare CR ends a command too
        {"getoptions\r\n", kUnrecognized, kOptions},
        {" GETOPTIONS \r\n", kUnrecognized, kOptions},
        {"GETOPTIONS\nS\r\n", kUnrecognized, kUnrecognized}, // an LF alone ends nothing
        {"BYE\r\n", kTerminated, QString()},                 // outside programming mode
    };
    for (const bool lenient : {false, true}) {
        SimulatedRelay relay(lenient ? QStringList{QStringLiteral("--lenient")} : QStringList{});
        CommPort port;
        ASSERT_TRUE(openOnDevice(port, relay.device()));
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(lenient ? "lenient: " : "strict: ") + row.sent);
            EXPECT_EQ(exchange(port, QString::fromLatin1(row.sent)),
                      lenient ? row.lenient : row.strict);
        }
    }
}

TEST(RelaySimulator, settingsKeysAreTakenAsSent) {
    SimulatedRelay relay;
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device()));
    exchange(port, QString::fromLatin1(kDefaultProgrammingCode) + QStringLiteral("\r\n"));
    EXPECT_EQ(exchange(port, QStringLiteral("UV = 1, 95, 105, 2\r\n")),
              QStringLiteral("UV = 1, 95, 105, 2\r"));
    EXPECT_EQ(exchange(port, QStringLiteral("uv = 1, 95, 105, 2\r\n")), kUnrecognized);
    EXPECT_EQ(exchange(port, QStringLiteral(" UV = 1, 95, 105, 2\r\n")), kUnrecognized);
}

// Paced as a relay sends: a reply starts once its line has been read, so its first character
// comes a character time after the line, and each further one a character time later. A reply
// that started at once would hide the time its reader takes before the next line. Read straight
// from the device, so each character's arrival is seen as it happens.
TEST(RelaySimulator, pacesAReplyFromTheLineThatAsksForIt) {
    constexpr double kCharacterMs = 10.0 * 1000.0 / 2400.0;
    SimulatedRelay relay;
    const int fd = ::open(relay.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    termios raw{};
    ASSERT_EQ(::tcgetattr(fd, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);
    for (int round = 0; round < 3; ++round) { // each reply starts afresh, none carries over
        SCOPED_TRACE(round);
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::write(fd, "GETOPTIONS\r\n", 12), 12); // the relay has it at once
        double firstMs = -1;
        while (reply.size() < kOptions.size() && clock.elapsed() < 5000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (firstMs < 0)
                firstMs = double(clock.nsecsElapsed()) / 1e6;
            reply.append(buffer, n);
        }
        const double wholeMs = double(clock.nsecsElapsed()) / 1e6;
        EXPECT_EQ(QString::fromLatin1(reply), kOptions);
        EXPECT_GE(firstMs, kCharacterMs * 0.9);
        EXPECT_GE(wholeMs, double(kOptions.size()) * kCharacterMs * 0.97);
    }
}

} // namespace
