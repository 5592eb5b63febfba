// Which consumer gets a complete reply, the text helpers it relies on, and the waits.

#include "link/relaytext.h"
#include "relayfixtures.h"
#include "settings/textutil.h"
#include "testhost.h"

#include <QRegularExpression>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

TEST(TextMatches, comparesUpperCasedTextsOverTheFirstOnesLength) {
    const struct {
        const char* first;
        const char* second;
        bool matches;
        const char* firstAfter; // both are upper-cased in place: the trip/reset test relies on it
    } rows[] = {
        {"uv = 1, 95, 105, 0\r", "UV = 1, 95, 105, 0\r\n", true, "UV = 1, 95, 105, 0\r"},
        {"UV = 1, 95, 105, 0\r", "uv = 1, 96, 105, 0\r\n", false, "UV = 1, 95, 105, 0\r"},
        {"UV = 1, 95\r\nX", "UV = 1, 95\r\n", false, "UV = 1, 95\r\nX"}, // past the end
        {"", "UV", false, ""},
        {"stra\337e\r", "STRA\337E\r\n", true, "STRA\337E\r"}, // nothing shifts
    };
    for (const auto& row : rows) {
        QString first = QString::fromLatin1(row.first);
        QString second = QString::fromLatin1(row.second);
        EXPECT_EQ(TextMatches(first, second), row.matches) << row.first;
        EXPECT_EQ(first, QString::fromLatin1(row.firstAfter));
        EXPECT_EQ(second, asciiUpper(QString::fromLatin1(row.second)));
    }
}

TEST(RelayOptions, theOptionsValueBecomesSixteenBits) {
    const struct {
        const char* reply;
        const char* bits; // nullptr: no usable number
    } rows[] = {
        {"\rOPTIONS = 1984\r", "0000011111000000"},
        {"\rOPTIONS =  512 \r", "0000001000000000"},
        {"\rOPTIONS = -1\r", "1111111111111111"},
        {"\rOPTIONS = 0\rMORE = 7\r", "0000000000000000"},
        {"\rOPTIONS\r", nullptr},
        {"\rOPTIONS = abc\r", nullptr},
        {"\rOPTIONS = 12abc\r", nullptr},
        {"\rOPTIONS = 40000\r", nullptr},
        {"\rOPTIONS =\r", nullptr},
    };
    for (const auto& row : rows) {
        const auto bits = relayOptionsBits(QString::fromLatin1(row.reply));
        if (row.bits)
            EXPECT_EQ(bits.value_or(QStringLiteral("none")), QString::fromLatin1(row.bits));
        else
            EXPECT_FALSE(bits.has_value()) << row.reply;
    }
}

TEST(SettingsReply, onlyAWholeReplyOfKnownReadableLinesIsComplete) {
    const QString toc = QString::fromLatin1(kScriptedSettingsReply);
    const QString ngf = QString(toc).replace(QStringLiteral("OC = 1, 100, 90, 10, 17, 0"),
                                             QStringLiteral("NGF = 1, 25, 20, 0"));
    const struct {
        const char* name;
        QString reply;
        bool complete;
        const char* build; // the program of the build it names, or nullptr
    } rows[] = {
        {"a time-over-current relay", toc, true, "Tlntoc32"},
        {"a ground-fault relay", ngf, true, "Kx7tln32"},
        {"LF before CR, blanks around keys",
         QString(toc)
             .replace(QStringLiteral("\r\n"), QStringLiteral("\n\r"))
             .replace(QStringLiteral("UV = "), QStringLiteral("  uv= ")),
         true, "Tlntoc32"},
        {"no optional elements",
         QString(toc).remove(
             QRegularExpression(QStringLiteral("(PHBAL|REVPWR|REACTI|SYNC|DBUS)[^\r]*\r\n"))),
         true, "Tlntoc32"},
        {"an element twice",
         QString(toc).replace(QStringLiteral("CFG ="), QStringLiteral("UV = 1, 1, 1, 1\r\nCFG =")),
         false, nullptr},
        {"both current elements",
         QString(toc).replace(QStringLiteral("PHBAL"),
                              QStringLiteral("NGF = 1, 25, 20, 0\r\nPHBAL")),
         false, nullptr},
        {"a field missing",
         QString(toc).replace(QStringLiteral("DBUS = 0, 10"), QStringLiteral("DBUS = 0")), false,
         nullptr},
        {"a field that is no number",
         QString(toc).replace(QStringLiteral("DBUS = 0, 10"), QStringLiteral("DBUS = 0, 1O")),
         false, nullptr},
        {"an element missing", QString(toc).remove(QStringLiteral("UF2 = 1, 580, 585, 0\r\n")),
         false, nullptr},
        {"a line of no element", QStringLiteral("\rOPTIONS = 1984\r") + toc, false, nullptr},
        {"no version line", toc.left(toc.indexOf(QStringLiteral("V = KX7"))), false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SettingsReplyVerdict verdict = judgeSettingsReply(row.reply);
        EXPECT_EQ(verdict.complete, row.complete) << verdict.problem.toStdString();
        EXPECT_EQ(verdict.problem.isEmpty(), row.complete);
        if (row.build) {
            ASSERT_NE(verdict.build, nullptr);
            EXPECT_EQ(verdict.build->programName, QString::fromLatin1(row.build));
        }
    }
    EXPECT_EQ(versionLineEnd(toc + QStringLiteral("OV = 1")), toc.size());
    EXPECT_EQ(versionLineEnd(QStringLiteral("OV = 1, 2\rV = KX7")), -1) << "not ended yet";
}

// Every field of every element of both builds, each in the form the decoder reads it: the
// integer of the field (i: whole, 16 bits) or the number itself (d: SYNC's values, DBUS's volts,
// which the editor shows with their decimals and the encoder sends so).
TEST(SettingsReply, eachFieldIsJudgedInTheFormTheDecoderReadsIt) {
    const QString toc = QString::fromLatin1(kScriptedSettingsReply);
    const QString ngf = QString(toc).replace(QStringLiteral("OC = 1, 100, 90, 10, 17, 0"),
                                             QStringLiteral("NGF = 1, 25, 20, 0"));
    const struct {
        const char* keyword;
        const char* kinds; // one letter per field, in line order
    } elements[] = {
        {"OV", "iiii"},     {"UV", "iiii"},     {"OF", "iiii"},      {"UF1", "iiii"},
        {"UF2", "iiii"},    {"OC", "iiiiii"},   {"NGF", "iiii"},     {"PHBAL", "iiii"},
        {"REVPWR", "iiii"}, {"REACTI", "iiii"}, {"SYNC", "iiddidd"}, {"DBUS", "id"},
        {"CFG", "iii"},
    };
    const struct {
        const char* field;
        bool asInteger; // taken where the integer of the field is read
        bool asNumber;  // taken where the number itself is read
    } values[] = {
        {"150.5", false, true},  {".5", false, true},    {"-2.25", false, true},
        {"32767", true, true},   {"-32768", true, true}, {"32768", false, true},
        {" 7 ", true, true},     {"1O", false, false},   {"", false, false},
        {"1.2.3", false, false},
    };
    for (const auto& element : elements) {
        const QString keyword = QString::fromLatin1(element.keyword);
        const QString reply = keyword == u"NGF" ? ngf : toc;
        const qsizetype start =
            reply.indexOf(QStringLiteral("\n") + keyword + QStringLiteral(" = "));
        const qsizetype at = start < 0 && reply.startsWith(keyword) ? 0 : start + 1;
        const qsizetype end = reply.indexOf(u'\r', at);
        const QString line = reply.mid(at, end - at);
        QStringList fields = line.mid(keyword.size() + 3).split(QStringLiteral(", "));
        ASSERT_EQ(fields.size(), qsizetype(std::strlen(element.kinds))) << line.toStdString();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            for (const auto& value : values) {
                QStringList changed = fields;
                changed[i] = QString::fromLatin1(value.field);
                const QString edited =
                    keyword + QStringLiteral(" = ") + changed.join(QStringLiteral(", "));
                const bool expected = element.kinds[i] == 'd' ? value.asNumber : value.asInteger;
                const SettingsReplyVerdict verdict =
                    judgeSettingsReply(QString(reply).replace(line, edited));
                EXPECT_EQ(verdict.complete, expected)
                    << edited.toStdString() << ": " << verdict.problem.toStdString();
            }
        }
    }
}

// The options announce which optional elements the reply must hold; without them, none is.
TEST(SettingsReply, anOptionalElementTheOptionsAnnounceMustBeInTheReply) {
    const QString withoutDbus =
        QString::fromLatin1(kScriptedSettingsReply).remove(QStringLiteral("DBUS = 0, 10\r\n"));
    OfferedElements all;
    all.fill(true);
    OfferedElements noDbus = all;
    noDbus[DBUS] = false;

    const SettingsReplyVerdict announced = judgeSettingsReply(withoutDbus, &all);
    EXPECT_FALSE(announced.complete);
    EXPECT_EQ(announced.problem, QStringLiteral("no DBUS line"));
    EXPECT_TRUE(judgeSettingsReply(withoutDbus, &noDbus).complete);
    EXPECT_TRUE(judgeSettingsReply(withoutDbus).complete) << "options not known";
}

TEST(ReplyDispatch, eachReplyGoesToItsConsumer) {
    ScriptedSession s(loggingOnRelay({}));
    ASSERT_TRUE(s.ready());

    const struct {
        const char* name;
        bool metering;
        QByteArray reply;
        QStringList titles;
        QString bufferAfter; // what ReceiveBuffer keeps
        QString lastReplyStart;
        QStringList meterReplies;
        // Sent in one piece: paced, text that runs on past 50 ms is handed over at its next CR,
        // which would make the first row's inner CR the end of a reply.
        bool atOnce = false;
    } rows[] = {
        {"link error text and more is a settings reply",
         false,
         "\runrecognized keyword\rX\r",
         {},
         "\runrecognized keyword\rX\r",
         "\runrecognized keyword\rX\rTime: ",
         {},
         true},
        {"data-dump reply alone leaves its last CR",
         false,
         "\rREMOTE DATA DUMP ENABLE = 0\r",
         {},
         "\r",
         "\rTime: ",
         {}},
        {"termination notice",
         false,
         "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r",
         {"Communication Termination"},
         "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r",
         {},
         {}},
        {"termination notice while metering",
         true,
         "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r",
         {},
         "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r",
         {},
         {}},
        {"metering reply", true, "SNAPSHOT = 263, 262\r", {}, "", {}, {"SNAPSHOT = 263, 262\r"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        s.rig.host.messages.clear();
        s.rig.host.meterReplies.clear();
        s.rig.host.setMetering(row.metering);
        s.rig.link.clearReceiveBuffer();
        const QString lastBefore = s.rig.link.lastRelayReply();
        if (row.atOnce)
            s.relay.sendUnpaced(row.reply);
        else
            s.relay.send(row.reply);
        // Every row leaves a trace (a box, the buffer, a metering reply): wait for all of it.
        const auto handled = [&] {
            const QString last = s.rig.link.lastRelayReply();
            return s.relay.pending() == 0 && s.rig.host.titles() == row.titles &&
                   s.rig.link.receiveBuffer() == row.bufferAfter &&
                   (row.lastReplyStart.isEmpty() ? last == lastBefore
                                                 : last.startsWith(row.lastReplyStart)) &&
                   s.rig.host.meterReplies == row.meterReplies && !s.rig.host.busy();
        };
        (void)waitUntil(handled, int(row.reply.size()) * 5 + 5000);
        EXPECT_EQ(s.rig.host.titles(), row.titles);
        EXPECT_EQ(s.rig.link.receiveBuffer(), row.bufferAfter);
        if (row.lastReplyStart.isEmpty())
            EXPECT_EQ(s.rig.link.lastRelayReply(), lastBefore);
        else
            EXPECT_TRUE(s.rig.link.lastRelayReply().startsWith(row.lastReplyStart));
        EXPECT_EQ(s.rig.host.meterReplies, row.meterReplies);
        EXPECT_FALSE(s.rig.host.busy());
    }
}

TEST(ReplyDispatch, linkErrorIsReportedWithTheReplyAndAnsweredWithBye) {
    ScriptedSession s(loggingOnRelay({}));
    ASSERT_TRUE(s.ready());
    s.rig.boxes.autoClose = false;   // the user reads the first box while the relay repeats itself
    s.rig.link.clearReceiveBuffer(); // as before a sent line, whose reply this would be

    s.relay.send("\runrecognized keyword\r");
    // The box is open under these: the timers fire inside its event loop.
    QTimer::singleShot(600, [&] { s.relay.send("\runrecognized keyword\r"); });
    QTimer::singleShot(1200, [&] { s.rig.boxes.autoClose = true; });
    ASSERT_TRUE(waitUntil([&] { return s.relay.lines().contains(QStringLiteral("BYE")); }));
    QTest::qWait(400);

    ASSERT_FALSE(s.rig.host.messages.empty());
    EXPECT_EQ(s.rig.host.messages[0].title, QStringLiteral("Comm error"));
    EXPECT_EQ(s.rig.host.messages[0].text,
              QStringLiteral("There is a problem communicating with the relay.\r\n"
                             "Close the Communication port and initate communications again.\r\n"
                             "Error: \runrecognized keyword\r"));
    EXPECT_EQ(s.rig.host.titles().count(QStringLiteral("Comm error")), 1) << "no box on a box";
    EXPECT_EQ(s.rig.host.state, LinkState::Open) << "the menus keep the open state";
}

TEST(ReplyDispatch, relaySendingWithoutEndIsCutAt64KiB) {
    ScriptedSession s(loggingOnRelay({}));
    ASSERT_TRUE(s.ready());

    s.relay.sendUnpaced(QByteArray(70000, 'A'));
    ASSERT_TRUE(waitUntil([&] { return !s.rig.host.messages.empty(); }));
    QTest::qWait(300);
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Receive Error")});
    EXPECT_LE(s.rig.link.receiveBuffer().size(), RelayLink::kReceiveBufferLimit);

    s.relay.send("\r"); // what came after the cut, if anything, completes as a reply of its own
    ASSERT_TRUE(waitUntil([&] { return !s.rig.link.lastRelayReply().startsWith(u'O'); }));
    EXPECT_TRUE(s.rig.link.lastRelayReply().contains(QStringLiteral("\rTime: ")));
    EXPECT_LT(s.rig.link.lastRelayReply().size(), 70000 - RelayLink::kReceiveBufferLimit + 100);
}

TEST(Waits, aWaitInsideAnotherEndsBothWhenTheSharedTimerTicks) {
    LinkRig rig;
    // The window's delay timer, shared by every wait: one tick ends both.
    QTimer* shared = rig.host.window().delayTimer();
    ASSERT_NE(shared, nullptr);
    int ticks = 0;
    QObject::connect(shared, &QTimer::timeout, [&] { ++ticks; });
    QElapsedTimer clock;
    clock.start();
    qint64 innerEnded = -1;
    QTimer::singleShot(100, [&] {
        rig.link.WaitForDelay(200);
        innerEnded = clock.elapsed();
    });
    // Falls due well after the inner wait's tick: the outer wait must have ended before it.
    QTimer outerTime;
    outerTime.setTimerType(Qt::PreciseTimer);
    outerTime.setSingleShot(true);
    outerTime.start(3000);
    rig.link.WaitForDelay(3000);
    const qint64 outerEnded = clock.elapsed();
    EXPECT_GE(innerEnded, 280);
    EXPECT_GE(outerEnded, innerEnded);
    EXPECT_TRUE(outerTime.isActive()) << "the outer wait ran on after the inner one ended";
    EXPECT_EQ(ticks, 1) << "the outer wait ran a time of its own after the inner one";
}

TEST(Waits, closingTheProgramEndsWaitsAndASendPassWithoutMessages) {
    ScriptedSession s(loggingOnRelay({})); // lines get no answer
    ASSERT_TRUE(s.ready());

    // Falls due before the line bound could end the pass, however late a loaded machine runs
    // timers (a coarse line timer may fire up to 5 % early).
    QTimer lineBound;
    lineBound.setTimerType(Qt::PreciseTimer);
    lineBound.setSingleShot(true);
    lineBound.start(RelayLink::kLineReplyMs * 9 / 10);
    QTimer::singleShot(300, [&] { s.rig.link.endAllWaits(); });
    s.rig.link.SendToRelay();
    EXPECT_TRUE(lineBound.isActive()) << "ended by the line bound, not by the close";
    EXPECT_TRUE(s.rig.host.messages.empty());
    EXPECT_EQ(s.rig.host.sendInProgress, (QList<bool>{true, false}));

    QTimer waitTime;
    waitTime.setTimerType(Qt::PreciseTimer);
    waitTime.setSingleShot(true);
    waitTime.start(1000);
    s.rig.link.WaitForDelay(2000);
    EXPECT_TRUE(waitTime.isActive()) << "a wait after closing returns at once";
}

} // namespace
