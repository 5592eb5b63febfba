// The relay simulator the link tests run against: strict by default, as a relay is, and
// lenient only when asked.

#include "link/commport.h"
#include "link/linkdefaults.h"
#include "relayfixtures.h"
#include "support/testenv.h"

#include <QTest>
#include <gtest/gtest.h>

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

} // namespace
