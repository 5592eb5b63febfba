// Send To Relay and Get From Relay over a pseudo-terminal, paced at 2400 baud.

#include "relayfixtures.h"
#include "testhost.h"

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

// The lines the relay received after the logon (GETOPTIONS, code, RMTDMPEN=0, S).
QStringList afterLogon(const QStringList& lines) {
    // Counts by position, so it is right only after a complete logon of four lines. With four
    // lines or fewer the result is empty.
    return lines.mid(4);
}

void edit(TestHost& host, const char* field, const char* text) {
    host.record().setFieldText(QString::fromLatin1(field), QString::fromLatin1(text));
}

TEST(SendToRelay, sendsEveryLineOnceAndGetReadsTheChangeBack) {
    SimulatedSession s;
    ASSERT_TRUE(s.ready());

    edit(s.rig.host, "txtUVTripLevel", "95");
    edit(s.rig.host, "txtUVResetLevel", "105");
    s.rig.link.SendToRelay();

    // Checked without a wait: SendToRelay returns once the pass is over, and its box has been
    // shown by then.
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
    EXPECT_EQ(s.rig.host.messages.at(0).text,
              QStringLiteral("All items transmitted to the relay."));
    // Switched on once and off once for the whole pass, not for each line.
    EXPECT_EQ(s.rig.host.sendInProgress, (QList<bool>{true, false}));
    EXPECT_FALSE(s.rig.host.busy());
    ASSERT_TRUE(s.relay.waitForReceived(16));
    // Lines that were not edited are sent too, in a fixed order; of the twelve only UV differs
    // from what the relay held.
    EXPECT_EQ(
        afterLogon(s.relay.receivedTexts()),
        (QStringList{"OV = 1, 140, 130, 0\r\n", "UV = 1, 95, 105, 0\r\n", "OF = 1, 610, 605, 0\r\n",
                     "UF1 = 1, 590, 595, 0\r\n", "UF2 = 1, 580, 585, 0\r\n",
                     "OC = 1, 100, 90, 10, 17, 0\r\n", "PHBAL = 0, 10, 5, 1\r\n",
                     "REVPWR = 0, 100, 50, 0\r\n", "REACTI = 0, 20, 15, 0\r\n",
                     "SYNC = 0, 1, 1, 2, 1, 1, 2\r\n", "DBUS = 0, 10\r\n", "CFG = 1, 5, 1\r\n"}));

    edit(s.rig.host, "txtUVTripLevel", "99"); // not sent: the relay's value comes back
    // Unlike the send, this returns before the reply has come. The two checks below therefore run
    // with the request still open: the pointer is busy and the old reply has been dropped, so
    // waitForSettings cannot succeed on it.
    s.rig.link.GetFromRelay();
    EXPECT_TRUE(s.rig.host.busy());
    EXPECT_TRUE(s.rig.link.lastRelayReply().isEmpty());
    ASSERT_TRUE(s.rig.waitForSettings());
    EXPECT_EQ(s.rig.host.field("txtUVTripLevel"), QStringLiteral("95"));
    EXPECT_EQ(s.rig.host.field("txtUVResetLevel"), QStringLiteral("105"));
    EXPECT_EQ(s.relay.receivedTexts().last(), QStringLiteral("S\r\n"));
    // A successful read shows no box; the one in the list is still that of the send.
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
}

TEST(SendToRelay, badTripResetPairShowsTheErrorAndTheRelaysLineWithoutLosingOtherEdits) {
    SimulatedSession s;
    ASSERT_TRUE(s.ready());

    edit(s.rig.host, "txtOVTripLevel", "150"); // edits before and after the refused line
    edit(s.rig.host, "txtUVTripLevel", "120"); // under voltage: trip above reset 110
    // The field is in Hz and the line in tenths: 62 goes out as 620, and 605 beside it is the
    // unchanged reset level.
    edit(s.rig.host, "txtOFTripLevel", "62");
    s.rig.link.SendToRelay();

    EXPECT_EQ(s.rig.host.titles(), (QStringList{QStringLiteral("Transmitt Error"),
                                                QStringLiteral("Transmit Confirmed")}));
    EXPECT_EQ(s.rig.host.messages.at(0).text,
              QStringLiteral("There was an error transmitting the\r\n"
                             "command: UV = 1, 120, 110, 0\r\n"
                             "Error: \rBAD TRIP-RESET COMBINATION\rUV = 1, 100, 110, 0\r"));
    // The entry now holds the line the relay sent back, behind an "N" and a CR, in place of the
    // refused "UV = 1, 120, 110, 0".
    EXPECT_EQ(s.rig.host.settings().SettingsLines[UV],
              QStringLiteral("N\rUV = 1, 100, 110, 0\r\n"));
    // Only the refused element is taken back from the relay. OV, sent before it, and OF, sent
    // after it, keep their edits; decoding the whole reply again at this point would have undone
    // them.
    EXPECT_EQ(s.rig.host.field("txtUVTripLevel"), QStringLiteral("100"));
    EXPECT_EQ(s.rig.host.field("txtUVResetLevel"), QStringLiteral("110"));
    EXPECT_EQ(s.rig.host.field("txtOVTripLevel"), QStringLiteral("150"));
    EXPECT_EQ(s.rig.host.field("txtOFTripLevel"), QStringLiteral("62"));
    ASSERT_TRUE(s.relay.waitForReceived(16));
    const QStringList sent = afterLogon(s.relay.receivedTexts());
    EXPECT_EQ(sent.mid(0, 3), (QStringList{"OV = 1, 150, 130, 0\r\n", "UV = 1, 120, 110, 0\r\n",
                                           "OF = 1, 620, 605, 0\r\n"}));
    // The refusal of the second line does not shorten the pass: the other ten lines still follow.
    EXPECT_EQ(sent.size(), 12);
}

TEST(SendToRelay, elementsTheRelayLacksAreNeverSentEvenWhenTheirEntriesWereRefilled) {
    SimulatedSession s({QStringLiteral("--options"), QStringLiteral("512")}); // SYNC only
    ASSERT_TRUE(s.ready());
    // Refilling these entries gives them sendable text, so an entry that is not empty cannot be
    // the test for sending it; what the relay offers has to decide.
    for (const int index : {PHBAL, REVPWR, REACTI, DBUS}) // as File Save or Print leave them
        EncodeElement(s.rig.host.settings(), index, s.rig.host.record());

    s.rig.link.SendToRelay();

    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
    // Four logon lines plus the eight the relay has: the seven basic ones and SYNC.
    ASSERT_TRUE(s.relay.waitForReceived(12));
    // The probe travels behind whatever was sent before it, so once it has arrived a stray ninth
    // line would be in the list below. The probe itself is not among the received texts.
    ASSERT_TRUE(allSentArrived(s.rig.link, s.relay));
    EXPECT_EQ(afterLogon(s.relay.receivedTexts()),
              (QStringList{"OV = 1, 140, 130, 0\r\n", "UV = 1, 100, 110, 0\r\n",
                           "OF = 1, 610, 605, 0\r\n", "UF1 = 1, 590, 595, 0\r\n",
                           "UF2 = 1, 580, 585, 0\r\n", "OC = 1, 100, 90, 10, 17, 0\r\n",
                           "SYNC = 0, 1, 1, 2, 1, 1, 2\r\n", "CFG = 1, 5, 1\r\n"}));
}

// One row confirms with an echo that differs in case, which must count as a match; the other gets
// twelve replies that are no echo, which must count as twelve errors. In both the pass has to
// reach its last line.
TEST(SendToRelay, everyJudgedLineMovesTheSendOn) {
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> answer;
        int errors;
    } rows[] = {
        {"echo in lower case", [](const QByteArray& line) { return line.toLower() + '\r'; }, 0},
        {"any other reply", [](const QByteArray&) { return QByteArray("\rSYNTAX?\r"); }, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSession s(loggingOnRelay(row.answer));
        ASSERT_TRUE(s.ready());
        s.rig.link.SendToRelay();
        const QStringList titles = s.rig.host.titles();
        EXPECT_EQ(titles.count(QStringLiteral("Transmitt Error")), row.errors);
        // Shown even after twelve errors, so this title means that the relay answered each line,
        // not that it accepted them.
        EXPECT_EQ(titles.last(), QStringLiteral("Transmit Confirmed"));
        EXPECT_EQ(afterLogon(s.relay.lines()).size(), 12);
        if (row.errors) {
            // The text ends after the command: an unknown reply adds no "Error:" part, unlike the
            // relay's BAD TRIP-RESET COMBINATION.
            EXPECT_EQ(s.rig.host.messages.at(0).text,
                      QStringLiteral("There was an error transmitting the\r\n"
                                     "command: OV = 1, 141, 131, 1"));
        }
    }
}

// Three ways a pass can break off at its first line. The firstTitles are the boxes the cause
// itself brings up, and "Transmit Not Confirmed" must come directly after them with the reason in
// its text.
TEST(SendToRelay, passEndsWhenTheRelayStopsAnsweringOrBreaksOff) {
    const struct {
        const char* name;
        QByteArray answer;
        QStringList firstTitles;
        QString reason;
    } rows[] = {
        {"silent", "", {}, QStringLiteral("The relay did not answer within 3 seconds.")},
        {"link error",
         "\runrecognized keyword\r",
         {QStringLiteral("Comm error")},
         QStringLiteral("The relay reported a communication error.")},
        {"termination notice",
         "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r",
         {QStringLiteral("Communication Termination")},
         QStringLiteral("The relay left its programming mode.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSession s(loggingOnRelay([&](const QByteArray&) { return row.answer; }));
        ASSERT_TRUE(s.ready());
        edit(s.rig.host, "txtUVTripLevel", "97");

        QElapsedTimer clock;
        clock.start();
        s.rig.link.SendToRelay();
        // Waiting 3 seconds for each of the twelve lines would take 36 seconds, so this bound also
        // shows that the pass gives up at the first line without a reply.
        EXPECT_LT(clock.elapsed(), 6000) << "the wait for a line's reply is bounded (3 s)";

        const QStringList titles = s.rig.host.titles();
        // Guards the at() calls below, which need one more title than the cause brings.
        ASSERT_GT(titles.size(), row.firstTitles.size());
        EXPECT_EQ(titles.mid(0, row.firstTitles.size()), row.firstTitles);
        EXPECT_EQ(titles.at(row.firstTitles.size()), QStringLiteral("Transmit Not Confirmed"));
        EXPECT_FALSE(titles.contains(QStringLiteral("Transmit Confirmed")));
        const QString text = s.rig.host.messages.at(std::size_t(row.firstTitles.size())).text;
        // The list names lines that were never sent as well: UV appears with the edited 97
        // although the pass ended at OV. CFG, checked below, is the last of the twelve.
        EXPECT_TRUE(text.startsWith(row.reason +
                                    QStringLiteral("\r\nThese settings lines were not confirmed:"
                                                   "\r\n   OV = 1, 141, 131, 1"
                                                   "\r\n   UV = 1, 97, 110, 0\r\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\r\n   CFG = 1, 5, 1\r\n")));
        EXPECT_EQ(afterLogon(s.relay.lines()).mid(0, 1), QStringList{"OV = 1, 141, 131, 1"});
        EXPECT_EQ(s.rig.host.sendInProgress, (QList<bool>{true, false}));
        EXPECT_FALSE(s.rig.host.busy());
        ASSERT_TRUE(allSentArrived(s.rig.link, s.relay)); // after the link error's BYE, nothing
        const QStringList sent = afterLogon(s.relay.lines());
        // For the link error the two lines are OV and the BYE the link sends after it; in the
        // other cases OV is alone.
        EXPECT_EQ(sent.size(), row.answer.contains("unrecognized") ? 2 : 1);
    }
}

TEST(GetFromRelay, unrepliedRequestEndsWithAMessageAndANormalPointer) {
    // The four replies are used up by the logon, so the "S" of the read below is the first line to
    // go unanswered.
    SimulatedSession s({QStringLiteral("--fault"), QStringLiteral("stop-after=4")});
    ASSERT_TRUE(s.ready());

    s.rig.link.GetFromRelay();
    EXPECT_TRUE(s.rig.host.busy());
    // Longer than the 5 seconds the link itself waits, so the box has time to appear.
    ASSERT_TRUE(waitUntil([&] { return !s.rig.host.messages.empty(); }, 7000));
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Get From Relay")});
    EXPECT_EQ(s.rig.host.messages[0].text,
              QStringLiteral("No settings arrived from the relay within 5 seconds.\r\n"
                             "Check the relay and the cable, then try again."));
    EXPECT_FALSE(s.rig.host.busy());
    // A request that failed must not leave an old reply behind that would pass for a new one.
    EXPECT_TRUE(s.rig.link.lastRelayReply().isEmpty());
}

TEST(GetFromRelay, namesWhatArrivedWhenItWasNotOneWholeReplyInTime) {
    // The OV values differ from those of the logon (141, 131, 1), so the field shows at the end
    // which reply was taken: 150 for the second, 141 if it was refused.
    const QByteArray whole =
        QByteArray(kScriptedSettingsReply).replace("141, 131, 1", "150, 140, 2");
    // Cut before the LF, so the CFG line keeps its CR and ends like a complete line; just the
    // version line is gone.
    const QByteArray noVersion = whole.left(whole.indexOf("\nV = "));
    // The text holds NUL bytes, so its length has to come from sizeof, less the terminator; a
    // string function would stop after "OV = ".
    const char nul[] = "OV = \0\0\0, \0\0\0, \0\r";
    const struct {
        const char* name;
        QByteArray reply; // to the second S; sent a line at a time when slow
        bool slow;        // a line every 600 ms: still arriving when the 5 seconds are up
        QString title;
        QString said;       // how the box begins
        const char* ovTrip; // at the end
    } rows[] = {
        {"garbled, without a version line", QByteArray(nul, sizeof nul - 1), false,
         QStringLiteral("Relay Settings"),
         QStringLiteral("The relay's settings could not be read: the OV line does not read: OV "
                        "= \\x00\\x00\\x00, "),
         "141"},
        {"whole but for the version line", noVersion, false, QStringLiteral("Relay Settings"),
         QStringLiteral("The relay's settings were read, but its reply had no version line"),
         "150"},
        {"slowly", whole, true, QStringLiteral("Get From Relay"),
         QStringLiteral("The relay's settings did not arrive whole within 5 seconds: "), "150"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int requests = 0;
        // Null while the session is being built. That does no harm because the logon's "S" takes
        // the normal branch; the pointer is first used for the second "S", after it has been set
        // below.
        ScriptedRelay* relay = nullptr;
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedSession s([&](const QByteArray& line) -> QByteArray {
            if (line != "S" || ++requests == 1)
                return normal(line);
            if (!row.slow)
                return row.reply;
            const QList<QByteArray> lines = row.reply.split('\r');
            // Splitting at CR leaves an empty last piece, which the bound skips. Thirteen lines go
            // out at 0, 600 and so on up to 7200 ms, so the version line comes after the 5
            // seconds. With the relay as context object, a timer still pending when the relay is
            // destroyed does not fire.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                QTimer::singleShot(int(i) * 600, relay,
                                   [relay, part = lines[i] + '\r'] { relay->send(part); });
            return {};
        });
        relay = &s.relay;
        ASSERT_TRUE(s.ready());

        s.rig.link.GetFromRelay();
        ASSERT_TRUE(waitUntil([&] { return !s.rig.host.messages.empty(); }, 8000));
        EXPECT_EQ(s.rig.host.titles(), QStringList{row.title});
        EXPECT_TRUE(s.rig.host.messages[0].text.startsWith(row.said))
            << s.rig.host.messages[0].text.toStdString();
        // The pointer is back to normal as soon as the box has been closed, even while the slow
        // reply is still coming in.
        EXPECT_FALSE(s.rig.host.busy());
        // What was still arriving is taken once it is whole.
        EXPECT_TRUE(waitUntil(
            [&] { return s.rig.host.field("txtOVTripLevel") == QString::fromLatin1(row.ovTrip); }));
    }
}

TEST(GetFromRelay, aLinkErrorOrTerminationEndsTheWaitForSettings) {
    const struct {
        const char* name;
        QByteArray answer; // to the second "S"
        QString title;
    } rows[] = {
        {"link error", "\runrecognized keyword\r", QStringLiteral("Comm error")},
        {"termination notice", "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r",
         QStringLiteral("Communication Termination")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int requests = 0;
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedSession s([&](const QByteArray& line) {
            // The count goes up for "S" alone, since the second operand is not evaluated for other
            // lines; the logon's request is number one.
            if (line == "S" && ++requests > 1)
                return row.answer;
            // The normal answer to BYE is a termination notice, which would bring a second box
            // after the link error, so BYE stays unanswered here.
            return line == "BYE" ? QByteArray() : normal(line);
        });
        ASSERT_TRUE(s.ready());

        s.rig.link.GetFromRelay();
        ASSERT_TRUE(waitUntil([&] { return !s.rig.host.messages.empty(); }));
        // The time-out of the request would fall within this wait. A timer left running after the
        // error would then add its own box and fail the check below.
        ASSERT_TRUE(waitPastTimeOut(RelayLink::kSettingsReplyMs));
        EXPECT_EQ(s.rig.host.titles(), QStringList{row.title}) << "no time-out box after it";
        EXPECT_FALSE(s.rig.host.busy());
    }
}

TEST(SendToRelay, bothFramingsOfTheRelaysRepliesAreRead) {
    // cr: CR "OPTIONS = 512" CR, and the relay's line right after the error text's CR;
    // lf: CR LF "OPTIONS=512" CR, and an LF before the relay's line.
    for (const char* framing : {"cr", "lf"}) {
        SCOPED_TRACE(framing);
        SimulatedSession s({QStringLiteral("--framing"), QString::fromLatin1(framing),
                            QStringLiteral("--options"), QStringLiteral("512")});
        ASSERT_TRUE(s.ready());
        // Both framings must yield the same options value, 512, which offers SYNC but not PHBAL. A
        // space lost or added around the equals sign must not change the reading.
        EXPECT_EQ(s.rig.host.availability[QStringLiteral("Sync")], true);
        EXPECT_EQ(s.rig.host.availability[QStringLiteral("PhBal")], false);

        edit(s.rig.host, "txtUVTripLevel", "120"); // the relay refuses the pair
        edit(s.rig.host, "txtOFTripLevel", "62");
        s.rig.link.SendToRelay();

        EXPECT_EQ(s.rig.host.titles(), (QStringList{QStringLiteral("Transmitt Error"),
                                                    QStringLiteral("Transmit Confirmed")}));
        // The correction has to be found behind the error text in either framing, with or without
        // an LF in front of the relay's line.
        EXPECT_EQ(s.rig.host.field("txtUVTripLevel"), QStringLiteral("100"));
        EXPECT_EQ(s.rig.host.field("txtUVResetLevel"), QStringLiteral("110"));
        EXPECT_EQ(s.rig.host.field("txtOFTripLevel"), QStringLiteral("62"));
    }
}

TEST(SendToRelay, everyEchoIsJudgedWholeHoweverItWasCut) {
    // Each reply in pieces of a few characters, 12 to 22 ms apart (a USB adapter, a device
    // server): a pause inside an echo, or between its CR and its LF, is no end of it.
    const struct {
        const char* name;
        QStringList more;
    } rows[] = {
        {"echoes ending in CR", {}},
        {"echoes ending in CR LF", {QStringLiteral("--echo-crlf")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimulatedSession s(QStringList{QStringLiteral("--pieces"), QStringLiteral("12,22")} +
                           row.more);
        // The replies of the logon arrive in pieces as well, so being ready already shows that
        // they were put together correctly.
        ASSERT_TRUE(s.ready()) << s.rig.host.titles().join(u',').toStdString();
        edit(s.rig.host, "txtUVTripLevel", "95");
        edit(s.rig.host, "txtUVResetLevel", "105");

        s.rig.link.SendToRelay();

        EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
        // Checked on the pass and not just on the box, because "Transmit Confirmed" also follows a
        // pass with refused lines. An echo judged too early would be missing from this list.
        EXPECT_EQ(s.rig.link.lastPass().confirmed,
                  (QStringList{"OV", "UV", "OF", "UF1", "UF2", "OC", "PHBAL", "REVPWR", "REACTI",
                               "SYNC", "DBUS", "CFG"}));
    }
}

TEST(GetFromRelay, aReplyWithoutAnElementTheOptionsOfferIsRefusedWhole) {
    // After the logon the relay leaves out the dead-bus line, though its options value offers
    // it: the reply is no whole settings set, and nothing of it reaches the editor.
    const ScriptedRelay::Responder normal = loggingOnRelay({});
    int asked = 0;
    ScriptedSession s([&](const QByteArray& line) {
        // The logon gets the complete reply, so the link knows a DBUS line is due; from the second
        // "S" on it is left out.
        return line == "S" && ++asked > 1
                   ? QByteArray(kScriptedSettingsReply).replace("DBUS = 0, 10\r\n", "")
                   : normal(line);
    });
    ASSERT_TRUE(s.ready());
    // Both values differ from the relay's (141 and 10), so a partly applied reply would show in
    // one of the fields.
    edit(s.rig.host, "txtOVTripLevel", "150");
    edit(s.rig.host, "txtDBUSVolts", "97");

    // Waits for the reply and returns whether a whole settings set was read, so the checks below
    // need no wait of their own.
    EXPECT_FALSE(s.rig.link.readSettings());
    EXPECT_TRUE(s.rig.host.titles().contains(QStringLiteral("Relay Settings")))
        << s.rig.host.titles().join(u'|').toStdString();
    EXPECT_EQ(s.rig.host.field("txtOVTripLevel"), QStringLiteral("150"));
    EXPECT_EQ(s.rig.host.field("txtDBUSVolts"), QStringLiteral("97"));
}

TEST(RelayLink, deviceVanishingDuringASendIsReportedOnceAndTheProgramStaysUsable) {
    // Four replies for the logon, a fifth for the OV line; then the device is gone.
    SimulatedSession s({QStringLiteral("--fault"), QStringLiteral("vanish-after=5")});
    ASSERT_TRUE(s.ready());

    s.rig.link.SendToRelay();
    // The simulator ends when its device vanishes, so from here on nothing can answer, and what
    // remains is for the link to notice.
    ASSERT_TRUE(s.relay.waitForExit());
    // Closed on the loss: any further error the device raised before has been handled.
    ASSERT_TRUE(waitUntil([&] { return !s.rig.link.isOpen(); }));
    ASSERT_TRUE(postedEventsDelivered());

    const QStringList titles = s.rig.host.titles();
    EXPECT_EQ(titles.count(QStringLiteral("Communication Lost")), 1);
    // The port's own error, never a stale system error left by some other call.
    const auto lost = std::find_if(
        s.rig.host.messages.begin(), s.rig.host.messages.end(),
        [](const ShownMessage& m) { return m.title == QStringLiteral("Communication Lost"); });
    ASSERT_NE(lost, s.rig.host.messages.end());
    // The second line of the text, counted from 0. value() gives an empty string when there is
    // none, which then fails the comparison instead of reading out of range.
    const QString errorLine = lost->text.split(QStringLiteral("\r\n")).value(1);
    // The loss can surface as any of three port errors, depending on whether the link was reading,
    // writing or idle when the device went.
    EXPECT_TRUE(
        errorLine == QStringLiteral("Error: ") + CommPort::lostReason(QSerialPort::ResourceError) ||
        errorLine == QStringLiteral("Error: ") + CommPort::lostReason(QSerialPort::ReadError) ||
        errorLine == QStringLiteral("Error: ") + CommPort::lostReason(QSerialPort::WriteError))
        << errorLine.toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Transmit Not Confirmed")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Transmit Confirmed")));
    EXPECT_EQ(s.rig.host.state, LinkState::Closed);
    // The window is brought back to the settings editor once, even though the loss ends both the
    // send and the connection.
    EXPECT_EQ(s.rig.host.editorShown, 1);
    EXPECT_FALSE(s.rig.link.isOpen());
    EXPECT_FALSE(s.rig.host.busy());
    EXPECT_FALSE(s.rig.host.busy());

    const std::size_t shown = s.rig.host.messages.size();
    s.rig.link.SendToRelay(); // nothing to send on a closed link
    // On a closed link the call returns without a box, so the count of messages stays as it was.
    EXPECT_EQ(s.rig.host.messages.size(), shown);
    // The device is gone (a name that cannot come back, as a pty's number can under load): the
    // ordinary failed open.
    useDeviceForPort(1, QStringLiteral("/dev/kx7-no-such-device"));
    s.rig.link.openLink(1);
    EXPECT_EQ(s.rig.host.titles().last(), QStringLiteral("Tlntoc32"));
    // Closed after a loss, but Failed after an open that did not succeed: the two states are kept
    // apart, and the link can be opened again from the first.
    EXPECT_EQ(s.rig.host.state, LinkState::Failed);
}

} // namespace
