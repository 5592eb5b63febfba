/*
 * Checks how a port number becomes a device path and how CommPort cuts what arrives on that device
 * into pieces. The device tests feed the lookup from a table, the process environment or a
 * stored-device function. The port tests open a CommPort on a simulated or scripted relay, send
 * text, and take each piece with input() when commEvent fires. Most of them turn on timing: a
 * piece ends after a quiet time, at a line end in a stream that does not pause, or at once when it
 * equals the reply announced through expectReply().
 */
#include "link/commport.h"
#include "link/linkdefaults.h"
#include "link/portdevice.h"
#include "relayfixtures.h"
#include "support/testenv.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kx7;
using namespace kx7::test;

namespace {

TEST(PortDevice, mapsPortNumbersToDevices) {
    struct Case {
        int port;
        const char* environment; // KX7_COMM<port>
        bool usbExists;
        const char* device;
    };
    // Port n maps to device n - 1, so port 4 gives ttyUSB3 where the USB device exists and port 3
    // falls back to ttyS2 where it does not. Port 0 gives no device even though its variable is
    // set.
    const Case cases[] = {
        {1, "/dev/pts/7", true, "/dev/pts/7"}, // the environment wins
        {2, "", true, "/dev/ttyUSB1"},         // an empty variable counts as unset
        {3, nullptr, false, "/dev/ttyS2"},     {4, nullptr, true, "/dev/ttyUSB3"},
        {0, "/dev/pts/7", true, ""},
    };
    for (const Case& c : cases) {
        // Answers only for the variable of the case's own port, so a lookup under another name
        // finds nothing and the case fails. The real environment and /dev play no part.
        const auto environment = [&](const QString& name) {
            return name == QStringLiteral("KX7_COMM%1").arg(c.port) && c.environment
                       ? QString::fromLatin1(c.environment)
                       : QString();
        };
        const auto exists = [&](const QString& path) {
            return c.usbExists && path.startsWith(QStringLiteral("/dev/ttyUSB"));
        };
        EXPECT_EQ(portDevice(c.port, environment, exists), QString::fromLatin1(c.device))
            << "port " << c.port;
    }
}

TEST(PortDevice, thePortsFollowTheStoredDevicesTheProgramHandsInBelowTheEnvironment) {
    qunsetenv("KX7_COMM8");
    // The environment and the stored devices outlive this test. The guard resets both even when a
    // check fails, so later tests do not inherit port 8's settings.
    const auto restore = qScopeGuard([] {
        qunsetenv("KX7_COMM8");
        setStoredDevices({});
    });
    setStoredDevices({});
    EXPECT_FALSE(portDevice(8).startsWith(u"tcp://")) << "none stored before one is handed in";
    setStoredDevices([](const QString& key) {
        return key == u"Device8" ? QStringLiteral("tcp://10.0.0.9:4001") : QString();
    });
    // The same port is asked again after each change, so an answer remembered from an earlier call
    // would fail here. The stored address wins until the variable is set, then the variable does.
    EXPECT_EQ(portDevice(8), QStringLiteral("tcp://10.0.0.9:4001"));
    qputenv("KX7_COMM8", "/dev/pts/9");
    EXPECT_EQ(portDevice(8), QStringLiteral("/dev/pts/9"));
}

TEST(PortDevice, aCommVariableSetButEmptyIsNoDeviceAndTheOpenSaysWhy) {
    qputenv("KX7_COMM9", "");
    const auto unset = qScopeGuard([] { qunsetenv("KX7_COMM9"); });
    // Here a variable that is set but empty stops the search, unlike in the table above, where the
    // injected lookup returns an empty text and the USB device is taken.
    EXPECT_EQ(portDevice(9), QString());
    CommPort port;
    port.setPortNumber(9);
    QString error;
    EXPECT_FALSE(port.open(&error));
    EXPECT_EQ(error, QStringLiteral("KX7_COMM9 is set but empty"));
    EXPECT_FALSE(port.isOpen());
}

// The captions as a user who is not root sees them. Root may open any device, so when the tests
// run as root the captions are taken in a child that has become "nobody".
QStringList captionsAsOrdinaryUser(const QStringList& devices) {
    const auto captions = [&] {
        QStringList shown;
        for (const QString& device : devices)
            shown << portDeviceCaption(device);
        return shown.join(u'\n').toUtf8();
    };
    // An ordinary user needs no child process: the captions are already the ones that user sees.
    if (::geteuid() != 0)
        return QString::fromUtf8(captions()).split(u'\n');
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t kNobody = 65534;
        // The user id has to go last, because dropping it takes away the right to change the
        // groups. If a step fails the child exits with 1 rather than report captions seen with
        // root's rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        const QByteArray shown = captions();
        // The child leaves through _exit, so it runs none of the test program's exit handlers or
        // static destructors, which belong to the parent.
        const bool written =
            ::write(channel[1], shown.constData(), size_t(shown.size())) == ssize_t(shown.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray shown;
    pollfd readable{channel[0], POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    // The read returns 0 once the child has exited, which works only because the parent closed its
    // own writing end first. The poll limits each wait for data to ten seconds.
    while (::poll(&readable, 1, 10000) > 0 && (n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        shown.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    // A failed fork, a crash or a non-zero exit gives an empty list, which cannot equal the four
    // captions the test expects.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    return QString::fromUtf8(shown).split(u'\n');
}

TEST(PortDevice, captionMarksADeviceTheUserMayNotOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is open to everyone, as /dev is; only the devices' own modes differ.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
    const QString open = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString locked = dir.filePath(QStringLiteral("ttyS0")); // a device of another group
    const QString readOnly = dir.filePath(QStringLiteral("ttyS1"));
    const QString missing = dir.filePath(QStringLiteral("ttyS3"));
    // Both owner and other bits are set because the viewer differs: run as an ordinary user the
    // test owns these files, run as root the child is a stranger to them. Reading alone is not
    // enough, so the read-only device is marked too.
    const std::pair<QString, QFile::Permissions> devices[] = {
        {open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther},
        {locked, {}},
        {readOnly, QFile::ReadOwner | QFile::ReadOther},
    };
    for (const auto& [path, permissions] : devices) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    }

    EXPECT_EQ(captionsAsOrdinaryUser({open, locked, readOnly, missing}),
              QStringList({open, locked + QStringLiteral(" (no access)"),
                           readOnly + QStringLiteral(" (no access)"), missing}));
}

// Collects what each comm event brings, one entry per event.
struct EventLog {
    // The connection hangs on the context member and ends with the log, so a port can serve one
    // log after another. The port must outlive the log. The slot calls input() at once, so each
    // entry holds just what its own event brought.
    explicit EventLog(CommPort& port) : port(port) {
        QObject::connect(&port, &CommPort::commEvent, &context, [this](int code) {
            codes << code;
            pieces << this->port.input();
        });
    }
    // Waits for `size` characters, then past the port's quiet and burst times, by when any
    // stray further event those started would have come.
    void settle(qsizetype size) {
        // The outcome of this wait is not checked: if characters are missing after four seconds,
        // the caller's comparison of the pieces shows it.
        waitUntil([&] { return pieces.join(QString()).size() >= size; }, 4000);
        EXPECT_TRUE(waitPastTimeOut(CommPort::kBurstMs));
    }
    CommPort& port;
    QObject context;
    QList<int> codes;
    QStringList pieces;
};

TEST(CommPort, pacedRepliesAreCompleteOnlyAtTheirEnd) {
    SimulatedRelay relay;
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device()));

    const QString code = QString::fromLatin1(kDefaultProgrammingCode);
    // The order matters, since the relay keeps its state between exchanges. The refused "UV = 1,
    // 120, 110, 0" is answered with the 95 and 105 set just before it, and after BYE a settings
    // line is no longer recognized.
    const struct {
        QString command;
        QString reply;
    } exchanges[] = {
        {QStringLiteral("GETOPTIONS"), QStringLiteral("\rOPTIONS = 1984\r")},
        {code, QStringLiteral("\rKX7TLN PROGRAMMING UTILITY ENTERED\r")},
        {QStringLiteral("RMTDMPEN=0"), QStringLiteral("\rREMOTE DATA DUMP ENABLE = 0\r")},
        {QStringLiteral("S"),
         QStringLiteral("OV = 1, 140, 130, 0\r\nUV = 1, 100, 110, 0\r\nOF = 1, 610, 605, 0\r\n"
                        "UF1 = 1, 590, 595, 0\r\nUF2 = 1, 580, 585, 0\r\n"
                        "OC = 1, 100, 90, 10, 17, 0\r\nPHBAL = 0, 10, 5, 1\r\n"
                        "REVPWR = 0, 100, 50, 0\r\nREACTI = 0, 20, 15, 0\r\n"
                        "SYNC = 0, 1, 1, 2, 1, 1, 2\r\nDBUS = 0, 10\r\nCFG = 1, 5, 1\r\n"
                        "V = KX7TLN 4.10\r")},
        {QStringLiteral("UV = 1, 95, 105, 2"), QStringLiteral("UV = 1, 95, 105, 2\r")},
        {QStringLiteral("UV = 1, 120, 110, 0"),
         QStringLiteral("\rBAD TRIP-RESET COMBINATION\rUV = 1, 95, 105, 2\r")},
        {QStringLiteral("CFG"), QStringLiteral("CFG = 1, 5, 1\r")},
        {QStringLiteral("SNAPSHOT"),
         QStringLiteral(
             "SNAPSHOT = 261, 261, 261, 262, 495, 475, 5997, 5999, -300, 0, 0, 505, 0, 0, 0\r")},
        {QStringLiteral("BYE"), QStringLiteral("\rKX7TLN PROGRAMMING UTILITY TERMINATED\r")},
        {QStringLiteral("PHBAL = 0, 10, 5, 1"), QStringLiteral("\runrecognized keyword\r")},
    };
    for (const auto& exchange : exchanges) {
        SCOPED_TRACE(exchange.command.left(12).toStdString());
        EventLog log(port);
        port.output(exchange.command + QStringLiteral("\r\n"));
        log.settle(exchange.reply.size());
        // A reply longer than the run-on time comes in pieces; only its end is handed over as a
        // text ending in CR, except between the lines of the settings reply.
        EXPECT_EQ(log.pieces.join(QString()), exchange.reply);
        EXPECT_EQ(log.codes, QList<int>(log.pieces.size(), CommPort::kCharactersReceived));
        // Exactly one piece may end in CR. Were the refusal cut after "COMBINATION\r", two pieces
        // would end so, and the first would pass for a whole reply.
        if (!exchange.reply.contains(QStringLiteral("\r\n"))) {
            EXPECT_EQ(log.pieces.filter(QRegularExpression(QStringLiteral("\r$"))).size(), 1)
                << "cut at an inner CR: " << testing::PrintToString(log.pieces);
        }
        EXPECT_EQ(port.countWaiting(), 0);
    }
}

TEST(CommPort, inputThatNeverPausesIsHandedOverAtLineEndsWithinAFewTenthsOfASecond) {
    ScriptedRelay relay;
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device()));
    QList<qint64> at;
    QStringList pieces;
    QElapsedTimer clock;
    QObject context;
    QObject::connect(&port, &CommPort::commEvent, &context, [&] {
        at << clock.elapsed();
        pieces << port.input();
    });

    // Two seconds of a data dump, back to back at 2400 baud, the options reply inside it.
    QByteArray stream;
    for (int i = 0; stream.size() < 480; ++i) {
        stream += "DUMP " + QByteArray::number(i) + " 263 262 263 500 6000\r\n";
        if (i == 6)
            stream += "\rOPTIONS = 1984\r";
    }
    clock.start();
    relay.send(stream);
    ASSERT_TRUE(waitUntil([&] { return pieces.join(QString()).size() >= stream.size(); }, 8000));

    EXPECT_EQ(pieces.join(QString()), QString::fromLatin1(stream));
    ASSERT_GE(at.size(), 5) << "a reply inside the stream would not be heard";
    EXPECT_LT(at.first(), 1000) << "the first piece came only after " << at.first() << " ms";
    // The pattern also accepts a piece ending in CR LF, because $ matches before a final line
    // feed.
    EXPECT_GE(pieces.filter(QRegularExpression(QStringLiteral("\r$"))).size(), 3)
        << "pieces end at a line end, where a reply can be complete";
}

TEST(CommPort, anExpectedReplyIsHandedOverWithoutTheQuietTime) {
    ScriptedRelay relay;
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device()));
    const QString echo = QStringLiteral("UV = 1, 95, 105, 2\r");
    // Paced, this echo takes longer than the run-on time: it must still come in one piece.
    const QString longEcho = QStringLiteral("SYNC = 0, 1, 1, 2, 1, 1, 2\r");
    // The quiet time can only lengthen a wait, never shorten it; a reply handed over at once
    // shows in the fastest of a few tries, however loaded the machine.
    const struct {
        const char* name;
        QString expected;
        QByteArray sent;
        bool paced;
        bool early;
    } cases[] = {
        {"the echo", echo, "UV = 1, 95, 105, 2\r", false, true},
        {"in other letter case", echo, "uv = 1, 95, 105, 2\r", false, true},
        {"a long echo at 2400 baud", longEcho, "SYNC = 0, 1, 1, 2, 1, 1, 2\r", true, true},
        {"nothing expected", QString(), "UV = 1, 95, 105, 2\r", false, false},
        {"another reply", echo, "\rBAD TRIP-RESET COMBINATION\r", false, false},
        {"the echo with more behind it", echo, "UV = 1, 95, 105, 2\rX\r", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time the paced characters take after the first, which arrives at once.
        const qint64 wireMs = c.paced ? (c.sent.size() - 1) * 10'000 / CommPort::kBaudRate : 0;
        qint64 fastest = std::numeric_limits<qint64>::max();
        int tries = 0;
        // Up to twenty attempts are made to get five that count, since tries in which the relay
        // stalled are dropped.
        for (int attempt = 0; attempt < 20 && tries < 5; ++attempt) {
            EventLog log(port);
            QElapsedTimer clock;
            qint64 at = -1;
            // Keeps the time of the first event only. If none comes, the value stays -1, and the
            // comparison of the pieces fails the try.
            QObject::connect(&port, &CommPort::commEvent, &log.context,
                             [&] { at = at < 0 ? clock.elapsed() : at; });
            // Set before the send, so the expectation is in place when the first character
            // arrives.
            port.expectReply(c.expected);
            clock.start();
            c.paced ? relay.send(c.sent) : relay.sendUnpaced(c.sent);
            log.settle(c.sent.size());
            // A stalled process paused the line itself: that try says nothing about the port.
            if (c.paced && relay.longestPauseMs() >= CommPort::quietMs(CommPort::kBaudRate))
                continue;
            ++tries;
            // Taking off the line time leaves the port's own delay. The 27 characters of the SYNC
            // echo need 26 * 10000 / 2400, about 108 ms, after the first one.
            fastest = std::min(fastest, at - wireMs);
            EXPECT_EQ(log.pieces, QStringList{QString::fromLatin1(c.sent)});
        }
        // Without a valid try the fastest time would still be the largest qint64, and the cases
        // that must wait would pass unmeasured.
        ASSERT_GT(tries, 0) << "the relay stalled on every try";
        if (c.early)
            EXPECT_LT(fastest, CommPort::quietMs(CommPort::kBaudRate));
        else
            EXPECT_GE(fastest, CommPort::quietMs(CommPort::kBaudRate));
    }
}

TEST(CommPort, theLineFeedEndingAnExpectedEchoDoesNotLeadTheNextReply) {
    ScriptedRelay relay;
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device()));
    EventLog log(port);
    port.expectReply(QStringLiteral("OV = 1, 140, 130, 0\r"));
    relay.sendUnpaced("OV = 1, 140, 130, 0\r");
    log.settle(20);
    relay.sendUnpaced("\nUV = 1, 100, 110, 0\r");
    // Two replies of 20 characters make 40: the line feed is not counted, as it must be dropped.
    // If it were kept, it would show at the start of the second piece.
    log.settle(40);
    EXPECT_EQ(log.pieces, QStringList({QStringLiteral("OV = 1, 140, 130, 0\r"),
                                       QStringLiteral("UV = 1, 100, 110, 0\r")}));
}

TEST(CommPort, openingAMissingDeviceFailsWithTheReason) {
    useDeviceForPort(3, QStringLiteral("/dev/kx7-no-such-device"));
    CommPort port;
    port.setPortNumber(3);
    QString error;
    EXPECT_FALSE(port.open(&error));
    // Only the presence of a reason is checked, not its wording.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(port.isOpen());
    port.output(QStringLiteral("BYE\r\n")); // harmless on a port that is not open
}

TEST(CommPort, flushedGoodbyeReachesTheRelayBeforeTheClose) {
    SimulatedRelay relay;
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device()));
    port.output(QStringLiteral("BYE\r\n"));
    port.output(QStringLiteral("RMTDMPEN=0\r\n"));
    // The flush has to succeed before the close, because output still queued in the port could be
    // lost with it. The relay must then see both lines, in order and as separate texts.
    EXPECT_TRUE(port.flushOutput(1000));
    port.close(); // no event loop runs between the writes and the close
    ASSERT_TRUE(relay.waitForReceived(2));
    EXPECT_EQ(relay.receivedTexts(),
              (QStringList{QStringLiteral("BYE\r\n"), QStringLiteral("RMTDMPEN=0\r\n")}));
}

TEST(CommPort, vanishedDeviceIsReportedOnceAndClosesThePort) {
    SimulatedRelay relay({QStringLiteral("--fault"), QStringLiteral("vanish-after=1")});
    CommPort port;
    ASSERT_TRUE(openOnDevice(port, relay.device(), 2));
    // The spy is attached before the line that makes the relay vanish, so a report raised early is
    // counted as well.
    QSignalSpy lost(&port, &CommPort::lost);
    port.output(QStringLiteral("GETOPTIONS\r\n"));
    ASSERT_TRUE(relay.waitForExit());
    EXPECT_TRUE(waitUntil([&] { return lost.count() > 0; }, 3000));
    ASSERT_TRUE(postedEventsDelivered()); // a second report raised with the first has come
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.state(), CommPort::State::Lost);
    // A lost port takes further output without complaint and gives an empty input, so callers need
    // not check its state first.
    port.output(QStringLiteral("BYE\r\n"));
    EXPECT_EQ(port.input(), QString());
}

} // namespace
