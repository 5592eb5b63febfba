// Initialize, the relay logon, the options step, and close, on a pseudo-terminal.

#include "link/linkdefaults.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

const QString kTitle = QStringLiteral("Mirtal Electric - Generator Protection Relay");

TEST(RelayLogon, initializeReadsTheRelaysSettingsAfterTheLogonDialogue) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        SimulatedRelay relay({QStringLiteral("--build"),
                              variant->isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF"),
                              QStringLiteral("--set"), QStringLiteral("UV = 1, 95, 105, 2"),
                              QStringLiteral("--set"), QStringLiteral("OF = 1, 615, 607, 1")});
        ASSERT_TRUE(relay.started());
        LinkRig rig(*variant);
        rig.open(relay.device(), 2);

        EXPECT_EQ(rig.host.state, LinkState::LoggingOn);
        EXPECT_EQ(rig.host.caption(), kTitle + QStringLiteral(" --- CommPort  2"));
        ASSERT_TRUE(rig.waitForSettings());
        EXPECT_EQ(rig.host.state, LinkState::Open);
        EXPECT_EQ(rig.host.field("txtUVTripLevel"), QStringLiteral("95"));
        EXPECT_EQ(rig.host.field("txtUVResetLevel"), QStringLiteral("105"));
        EXPECT_EQ(rig.host.field("txtUVTimeDelay"), QStringLiteral("2"));
        EXPECT_EQ(rig.host.field("txtOFTripLevel"), QStringLiteral("61.5"));
        EXPECT_EQ(rig.host.field("txtOFResetLevel"), QStringLiteral("60.7"));
        EXPECT_TRUE(rig.link.lastRelayReply().startsWith(
            QStringLiteral("OV = 1, 140, 130, 0\r\nUV = 1, 95, 105, 2\r\n")));
        EXPECT_TRUE(rig.link.lastRelayReply().contains(QStringLiteral("V = KX7TLN 4.10\rTime: ")));

        ASSERT_TRUE(allSentArrived(rig.link, relay)); // nothing more went out after the settings
        const auto wire = relay.received();
        ASSERT_EQ(
            relay.receivedTexts(),
            (QStringList{QStringLiteral("GETOPTIONS\r\n"), QStringLiteral("<programming code>\r\n"),
                         QStringLiteral("RMTDMPEN=0\r\n"), QStringLiteral("S\r\n")}));
        EXPECT_GE(wire[1].ms - wire[0].ms, 450) << "the options wait";
        EXPECT_GE(wire[3].ms - wire[2].ms, 270) << "the wait after RMTDMPEN=0";
        // The overcurrent build records the port at logon, the ground-fault build at the dialog.
        EXPECT_EQ(rig.host.recordedPorts,
                  variant->portRecordedAtDialogLoad ? QList<int>{} : QList<int>{2});
        EXPECT_TRUE(rig.host.messages.empty());
        EXPECT_FALSE(rig.host.busy());
    }
}

TEST(RelayLogon, optionsKeepOrRemoveTheOptionalElements) {
    struct Optional {
        const char* name;
        int index;
        const char* field;
        const char* frame;  // the last frame of the element's array
        const char* button; // one of its option buttons
    };
    const Optional optional[] = {
        {"PhBal", PHBAL, "txtPHBALTripLevel", "phbalFrame_4", "opPHBALTripEnabled_1"},
        {"RevPwr", REVPWR, "txtREVPWRResetLevel", "revpwrFrame_4", "opREVPWRTripEnabled_0"},
        {"ReactI", REACTI, "txtREACTITimeDelay", "reactiFrame_4", "opREACTITripEnabled_1"},
        {"Sync", SYNC, "txtSYNCSlipFrequency", "syncFrame_7", "opSYNCTimeFreq_1"},
        {"DBus", DBUS, "txtDBUSVolts", "dbusFrame_2", "opDBUSTripEnabled_1"}};
    const struct {
        int options;
        QStringList kept;
    } rows[] = {
        {1984, {"PhBal", "RevPwr", "ReactI", "Sync", "DBus"}},
        {512, {"Sync"}},
        {0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        SimulatedSession s({QStringLiteral("--options"), QString::number(row.options)});
        ASSERT_TRUE(s.ready());
        for (const Optional& o : optional) {
            const bool kept = row.kept.contains(QString::fromLatin1(o.name));
            SCOPED_TRACE(o.name);
            EXPECT_EQ(s.rig.host.availability[QString::fromLatin1(o.name)], kept);
            EXPECT_EQ(s.rig.link.isElementAvailable(o.index), kept);
            const QString& entry = s.rig.host.settings().SettingsLines[std::size_t(o.index)];
            EXPECT_EQ(entry.isEmpty(), !kept);
            if (!kept) {
                EXPECT_EQ(s.rig.host.field(o.field), QStringLiteral("0"));
            }
            // What the user sees in the window.
            const MainWindow& window = s.rig.host.window();
            EXPECT_EQ(window.findChild<QWidget*>(QString::fromLatin1(o.frame))->isEnabled(), kept);
            EXPECT_EQ(window.findChild<QWidget*>(QString::fromLatin1(o.button))->isEnabled(), kept);
            EXPECT_EQ(window.findChild<QWidget*>(QString::fromLatin1(o.field))->isEnabled(), kept);
        }
    }
}

TEST(RelayLogon, pausesStartWhenTheCommandHasLeftThePort) {
    // A relay that takes its input at line speed sees a command end only after its characters
    // have crossed the line: the pause it is owed is counted from there.
    SimulatedRelay relay({QStringLiteral("--paced-input")});
    ASSERT_TRUE(relay.started());
    LinkRig rig;
    rig.open(relay.device());
    ASSERT_TRUE(rig.waitForSettings());
    const auto wire = relay.received();
    ASSERT_GE(wire.size(), 4u);
    // Milliseconds as logged, each cut down: one may be lost between two of them.
    EXPECT_GE(wire[1].ms - wire[0].ms, 499) << "after GETOPTIONS";
    EXPECT_GE(wire[3].ms - wire[2].ms, 299) << "after RMTDMPEN=0";

    QElapsedTimer clock;
    clock.start();
    rig.link.closeLink();
    EXPECT_GE(clock.elapsed(), 500 + 5 * 1000 * 10 / 2400 - 1) << "BYE and CR LF, then 500 ms";
}

TEST(RelayLogon, bannerIsAnsweredOnceHoweverMuchTextSurroundsIt) {
    const struct {
        const char* name;
        QByteArray optionsReply;
        QByteArray dataDumpReply;
        QByteArray beforeSettings; // what reaches the line after S, before the settings
    } rows[] = {
        {"long options reply before the banner",
         "\rOPTIONS INSTALLED IN THIS KX7-TLN RELAY = 1984\r", "\rREMOTE DATA DUMP ENABLE = 0\r",
         ""},
        {"banner repeated with the data-dump reply", "\rOPTIONS = 1984\r",
         "\rKX7TLN PROGRAMMING UTILITY ENTERED\r\rREMOTE DATA DUMP ENABLE = 0\r", ""},
        // A relay repeating its banner is half-way through one as S goes out: its rest must not
        // become the first line of the settings reply.
        {"banner cut by the S", "\rOPTIONS = 1984\r", "\rREMOTE DATA DUMP ENABLE = 0\r\rKX7T",
         "LN PROGRAMMING UTILITY ENTERED\r"},
        {"banner cut by the S after its CR", "\rOPTIONS = 1984\r",
         "\rREMOTE DATA DUMP ENABLE = 0\r\r", "KX7TLN PROGRAMMING UTILITY ENTERED\r"},
        // A relay answering in pieces is still sending the data-dump answer as S goes out: its
        // tail is no settings line.
        {"data-dump answer cut by the S", "\rOPTIONS = 1984\r", "\rREMOTE DATA DUMP ENA",
         "BLE = 0\r"},
        {"data-dump answer cut by the S early", "\rOPTIONS = 1984\r", "\rREMOTE DATA ",
         "DUMP ENABLE = 0\r"},
        {"data-dump answer cut by the S after its first CR", "\rOPTIONS = 1984\r", "\r",
         "REMOTE DATA DUMP ENABLE = 0\r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedSession s([&](const QByteArray& line) {
            if (line == "GETOPTIONS")
                return row.optionsReply;
            if (line == "RMTDMPEN=0")
                return row.dataDumpReply;
            if (line == "S")
                return row.beforeSettings + normal(line);
            return normal(line);
        });
        ASSERT_TRUE(s.ready());
        ASSERT_TRUE(allSentArrived(s.rig.link, s.relay));
        EXPECT_EQ(s.relay.lines(),
                  (QStringList{"GETOPTIONS", "<programming code>", "RMTDMPEN=0", "S"}));
        EXPECT_EQ(s.rig.host.field("txtOVTripLevel"), QStringLiteral("141"));
        EXPECT_TRUE(s.rig.host.messages.empty());
    }
}

TEST(RelayLogon, relaysThatStreamPauseOrGreetUnaskedAreLoggedOnAlike) {
    const struct {
        const char* name;
        QStringList arguments;
        bool optionsRead;
    } rows[] = {
        // A data dump running back to back with the replies until RMTDMPEN=0.
        {"streaming", {QStringLiteral("--stream")}, true},
        // Settings lines completing one by one: the logon ends with the last.
        {"pauses between reply lines", {QStringLiteral("--line-gap"), QStringLiteral("80")}, true},
        // The banner comes by itself during the options wait and is answered there; the read
        // it starts takes the buffer the options step then looks at, which finds no number
        // and leaves the availability as it was.
        {"banner unasked", {QStringLiteral("--banner-after"), QStringLiteral("200")}, false},
        // Every reply in pieces a few characters long, 12 to 22 ms apart (a USB adapter).
        {"replies in pieces", {QStringLiteral("--pieces"), QStringLiteral("12,22")}, true},
    };
    for (const Variant* variant : allVariants()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(variant->programName.toStdString() + ", " + row.name);
            SimulatedRelay relay(
                QStringList{QStringLiteral("--build"),
                            variant->isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF"),
                            QStringLiteral("--options"), QStringLiteral("512"),
                            QStringLiteral("--set"), QStringLiteral("UV = 1, 95, 105, 2")} +
                row.arguments);
            ASSERT_TRUE(relay.started());
            LinkRig rig(*variant);
            rig.open(relay.device());
            ASSERT_TRUE(rig.waitForSettings(10000));
            EXPECT_TRUE(rig.host.messages.empty()) << rig.host.titles().join(u',').toStdString();
            if (row.optionsRead) {
                EXPECT_EQ(rig.host.availability[QStringLiteral("Sync")], true);
                EXPECT_EQ(rig.host.availability[QStringLiteral("DBus")], false);
            }
            EXPECT_EQ(rig.host.field("txtUVTripLevel"), QStringLiteral("95"));
            EXPECT_EQ(rig.host.state, LinkState::Open);
            EXPECT_TRUE(rig.link.lastRelayReply().startsWith(QStringLiteral("OV = ")));
        }
    }
}

TEST(RelayLogon, bannerIsAnsweredRightAfterItAlsoWhileTheRelayStreams) {
    // The relay's bytes reach the port in packets of three every 12 ms, a CR never last in one
    // (an adapter passing on a data dump that never pauses): no piece of input ends a line.
    const struct {
        const char* name;
        bool streaming;
    } rows[] = {{"streaming data dump", true}, {"quiet relay", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray queued;
        bool dumping = row.streaming;
        int dumped = 0;
        qsizetype written = 0;
        qsizetype bannerEnd = -1; // bytes written once the banner is out
        QElapsedTimer sinceBanner;
        qint64 answeredAfter = -1; // ms from the banner's end to the answer
        ScriptedRelay relay;
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        relay.setResponder([&](const QByteArray& line) {
            if (line == "RMTDMPEN=0" && answeredAfter < 0)
                answeredAfter = sinceBanner.isValid() ? sinceBanner.elapsed() : -2;
            dumping = dumping && line != "RMTDMPEN=0";
            queued += normal(line);
            if (line == kDefaultProgrammingCode)
                bannerEnd = written + queued.size();
            return QByteArray();
        });
        QTimer packets;
        QObject::connect(&packets, &QTimer::timeout, [&] {
            while (dumping && queued.size() < 8)
                queued += "DUMP " + QByteArray::number(dumped++) + " 263 262 263 500 6000\r\n";
            qsizetype n = std::min<qsizetype>(3, queued.size());
            while (n < queued.size() && queued[n - 1] == '\r')
                ++n;
            if (n == 0)
                return;
            relay.sendUnpaced(queued.left(n));
            queued.remove(0, n);
            written += n;
            if (bannerEnd >= 0 && written >= bannerEnd && !sinceBanner.isValid())
                sinceBanner.start();
        });
        packets.start(12);
        LinkRig rig;
        rig.open(relay.device());

        ASSERT_TRUE(waitUntil([&] { return answeredAfter != -1; }, 4000))
            << "the banner was not answered";
        EXPECT_GE(answeredAfter, 0) << "answered before the banner was whole";
        // About 0.1 s; the bound leaves room for a loaded machine.
        EXPECT_LT(answeredAfter, 600);
        ASSERT_TRUE(rig.waitForSettings(8000));
        EXPECT_EQ(relay.lines(),
                  (QStringList{"GETOPTIONS", "<programming code>", "RMTDMPEN=0", "S"}));
        EXPECT_EQ(rig.host.field("txtOVTripLevel"), QStringLiteral("141"));
        EXPECT_TRUE(rig.host.messages.empty()) << rig.host.titles().join(u',').toStdString();
    }
}

TEST(RelayLogon, relayRepeatingItsBannerLeavesTheEditorWithItsOwnValues) {
    // Every banner after an answer has ended is answered again, so the relay's settings replies
    // come stacked, some behind the data-dump answer. Each must be taken whole or not at all.
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        SimulatedRelay relay({QStringLiteral("--build"),
                              variant->isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF"),
                              QStringLiteral("--banner-repeat"), QStringLiteral("4000"),
                              QStringLiteral("--set"), QStringLiteral("DBUS = 0, 10"),
                              QStringLiteral("--set"), QStringLiteral("UV = 1, 95, 105, 2")});
        ASSERT_TRUE(relay.started());
        LinkRig rig(*variant);
        rig.open(relay.device());
        ASSERT_TRUE(rig.waitForSettings(10000))
            << rig.host.titles().join(u',').toStdString() << " "
            << testing::PrintToString(rig.link.lastRelayReply());
        // The banners end: a probe reaches the relay past their 4 s on its clock, with room for
        // the last one and its answers still on the line.
        const long firstMs = relay.received().front().ms;
        ASSERT_TRUE(waitUntil(
            [&] { return allSentArrived(rig.link, relay) && relay.lastProbeMs() > firstMs + 6000; },
            30000));
        // The last answers are read: the link holds nothing unread and sends nothing more.
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::size_t heard = relay.received().size();
                return rig.link.receiveBuffer().isEmpty() && !rig.host.busy() &&
                       allSentArrived(rig.link, relay) && relay.received().size() == heard;
            },
            30000));
        EXPECT_EQ(rig.host.field("txtDBUSVolts"), QStringLiteral("10"));
        EXPECT_EQ(rig.host.field("txtUVTripLevel"), QStringLiteral("95"));
        EXPECT_EQ(rig.link.relaySettings().SettingsLines[DBUS], QStringLiteral("\nDBUS = 0, 10"));
        for (const ShownMessage& m : rig.host.messages)
            ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
    }
}

TEST(RelayLogon, settingsReplyNotWholeIsRefusedAndLeavesTheEditorAsItWas) {
    // The tail of one reply stacked in front of a whole one: only its first 13 lines used to be
    // read, so the relay's DBUS line was never reached and the box kept the options step's 0.
    const QByteArray whole(kScriptedSettingsReply);
    const QByteArray tail = QByteArray(whole)
                                .replace("OV = 1, 141, 131, 1", "OV = 1, 150, 140, 0")
                                .left(whole.indexOf("DBUS"));
    const struct {
        const char* name;
        QByteArray reply;
    } rows[] = {
        {"a reply's tail stacked before a whole one", tail + whole},
        {"a line repeated with another value",
         QByteArray(whole).replace("V = KX7", "OV = 1, 150, 140, 0\r\nV = KX7")},
        {"NUL bytes for numbers", QByteArray(whole).replace("141, 131, 1", "\0\0\0, \0, \0")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedRelay relay(
            [&](const QByteArray& line) { return line == "S" ? row.reply : normal(line); });
        LinkRig rig;
        rig.open(relay.device());
        ASSERT_TRUE(waitUntil([&] { return !rig.host.messages.empty(); }, 8000));
        EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Relay Settings")});
        EXPECT_TRUE(rig.host.messages[0].text.startsWith(
            QStringLiteral("The relay's settings could not be read: ")));
        EXPECT_EQ(rig.host.field("txtOVTripLevel"), QStringLiteral("140")) << "the default";
        EXPECT_FALSE(rig.link.relaySettingsReceived());
        EXPECT_EQ(rig.host.state, LinkState::Open) << "the logon has ended";
        EXPECT_FALSE(rig.host.busy());
    }
}

TEST(RelayLogon, aReplyWithoutItsVersionLineIsJudgedOnceTheLineIsQuiet) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        QByteArray whole(kScriptedSettingsReply);
        if (!variant->isToc())
            whole.replace("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0");
        const QByteArray noVersion = whole.left(whole.indexOf("\nV = ")); // ends in CFG's CR
        const struct {
            const char* name;
            QByteArray reply;
            bool taken;
            QString said; // how the one box begins
        } rows[] = {
            {"every element the options announce", noVersion, true,
             QStringLiteral("The relay's settings were read, but its reply had no version line")},
            {"an announced element missing too",
             QByteArray(noVersion).replace("PHBAL = 0, 10, 5, 1\r\n", ""), false,
             QStringLiteral("The relay's settings could not be read: no PHBAL line\r\n")},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const ScriptedRelay::Responder normal = loggingOnRelay({});
            ScriptedRelay relay(
                [&](const QByteArray& line) { return line == "S" ? row.reply : normal(line); });
            LinkRig rig(*variant);
            rig.open(relay.device());
            ASSERT_TRUE(waitUntil(
                [&] { return !rig.host.messages.empty() && rig.host.state == LinkState::Open; },
                RelayLink::kSettingsReplyMs + 3000));
            EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Relay Settings")});
            EXPECT_TRUE(rig.host.messages[0].text.startsWith(row.said))
                << rig.host.messages[0].text.toStdString();
            EXPECT_EQ(rig.link.relaySettingsReceived(), row.taken);
            EXPECT_EQ(rig.host.field("txtOVTripLevel"),
                      QString::fromLatin1(row.taken ? "141" : "140"));
            EXPECT_EQ(rig.link.journalEntry(JournalEntry::Kind::Read, {}).versionLine, QString());
            EXPECT_FALSE(rig.host.busy());
        }
    }
}

TEST(RelayLogon, aRelayRepeatingItsReplyNeitherWindsBackEditsNorReadsAsARefusal) {
    const QByteArray whole(kScriptedSettingsReply);
    const struct {
        const char* name;
        QByteArray reply;
        QStringList titles;
        QString said; // how the one box begins
    } rows[] = {
        {"three alike", whole.repeated(3), {}, {}},
        {"two more, each behind a prompt",
         whole + ("> " + whole).repeated(2),
         {QStringLiteral("Relay Settings")},
         QStringLiteral("The relay sent its settings again, unasked, and they could not be read: "
                        "a line names no element: > OV = 1, 141, 131, 1\r\n"
                        "The editor keeps the settings read before.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedRelay relay(
            [&](const QByteArray& line) { return line == "S" ? row.reply : normal(line); });
        LinkRig rig;
        rig.open(relay.device());
        ASSERT_TRUE(rig.waitForSettings());
        // The user edits while the repeats are still arriving.
        rig.host.record().setFieldText(QStringLiteral("txtOVTripLevel"), QStringLiteral("150"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return relay.pending() == 0 && rig.link.port().countWaiting() == 0 &&
                       rig.link.receiveBuffer().isEmpty();
            },
            10000));

        EXPECT_EQ(rig.host.titles(), row.titles);
        if (!row.said.isEmpty())
            EXPECT_EQ(rig.host.messages.at(0).text, row.said);
        EXPECT_EQ(rig.host.field("txtOVTripLevel"), QStringLiteral("150"));
        EXPECT_TRUE(rig.link.relaySettingsReceived());
    }
}

TEST(RelayLogon, aRefusedProgrammingCodeIsNamedAtOnce) {
    const ScriptedRelay::Responder normal = loggingOnRelay({});
    ScriptedRelay relay([&](const QByteArray& line) {
        return line == kDefaultProgrammingCode ? QByteArray("\runrecognized keyword\r")
                                               : normal(line);
    });
    LinkRig rig;
    QElapsedTimer clock;
    clock.start();
    rig.open(relay.device());
    ASSERT_TRUE(waitUntil([&] { return !rig.host.messages.empty(); }, 4000));
    EXPECT_LT(clock.elapsed(), RelayLink::kSettingsReplyMs) << "no wait for settings";
    EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Comm error")});
    EXPECT_TRUE(rig.host.messages[0].text.endsWith(
        QStringLiteral("\r\nThe relay did not accept the programming code.")));
    EXPECT_TRUE(rig.link.codeRefused());
    EXPECT_EQ(rig.host.state, LinkState::Open);
    EXPECT_TRUE(waitUntil([&] { return relay.lines().contains(QStringLiteral("BYE")); }));
}

TEST(RelayLogon, missingOrUnreadableOptionsStillGreetTheRelay) {
    const struct {
        QByteArray optionsReply;
        QStringList titles;
    } rows[] = {
        {"", {QStringLiteral("Logon Configuration Error")}}, // nothing within 500 ms
        {"\rNO OPTIONS\r", {}},                              // no "=": nothing said
        {"\rOPTIONS = 40000\r", {}},                         // beyond 16 bits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.optionsReply.toStdString());
        const ScriptedRelay::Responder normal = loggingOnRelay({});
        ScriptedRelay relay([&](const QByteArray& line) {
            return line == "GETOPTIONS" ? row.optionsReply : normal(line);
        });
        LinkRig rig;
        rig.open(relay.device());
        EXPECT_EQ(rig.host.titles(), row.titles);
        if (!row.titles.isEmpty()) {
            EXPECT_EQ(rig.host.messages[0].text,
                      QStringLiteral("Could not determine the configuration of the KX7 Relay."));
            EXPECT_EQ(rig.host.messages[0].icon, MessageIcon::Critical);
        }
        EXPECT_TRUE(rig.host.availability.empty()) << "availability left as it was";
        EXPECT_EQ(rig.host.state, LinkState::LoggingOn);
        ASSERT_TRUE(rig.waitForSettings());
        EXPECT_EQ(rig.host.state, LinkState::Open);
        EXPECT_EQ(relay.lines().mid(0, 2), (QStringList{"GETOPTIONS", "<programming code>"}));
    }
}

TEST(RelayLogon, deviceVanishingDuringTheLogonIsReportedOnlyAsLost) {
    SimulatedRelay relay({QStringLiteral("--fault"), QStringLiteral("vanish-after=1")});
    ASSERT_TRUE(relay.started());
    LinkRig rig;
    rig.open(relay.device());
    EXPECT_TRUE(waitUntil([&] { return !rig.host.titles().isEmpty() && !rig.host.busy(); }, 5000));
    EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Communication Lost")});
    EXPECT_EQ(rig.host.state, LinkState::Closed);
    EXPECT_FALSE(rig.link.isOpen());
    EXPECT_FALSE(rig.host.busy());
}

TEST(RelayLink, failedOpenSaysSoAndLeavesTheLinkClosed) {
    // A device that is not there, and one that another program holds open.
    SimulatedRelay relay;
    CommPort holder;
    ASSERT_TRUE(openOnDevice(holder, relay.device(), 2));
    for (const QString& device : {QStringLiteral("/dev/kx7-no-such-device"), relay.device()}) {
        SCOPED_TRACE(device.toStdString());
        useDeviceForPort(3, device);
        LinkRig rig;
        rig.link.openLink(3);
        ASSERT_EQ(rig.host.messages.size(), 1u);
        EXPECT_EQ(rig.host.messages[0].title, QStringLiteral("Tlntoc32"));
        EXPECT_EQ(rig.host.messages[0].text,
                  QStringLiteral("Port  3 is not responding, try another port selection."));
        EXPECT_EQ(rig.host.state, LinkState::Failed);
        EXPECT_EQ(rig.host.caption(), kTitle + QStringLiteral(" --- CommPort  3 FAILED"));
        EXPECT_FALSE(rig.link.isOpen());
        EXPECT_TRUE(rig.host.recordedPorts.isEmpty());

        rig.link.openLink(0); // no port selected: nothing happens
        EXPECT_EQ(rig.host.messages.size(), 1u);
        EXPECT_EQ(rig.host.state, LinkState::Failed);
    }
    EXPECT_TRUE(holder.isOpen()) << "the holder keeps its port";
}

TEST(RelayLink, closeSaysByeAndClosesThePortHalfASecondLater) {
    SimulatedSession s;
    ASSERT_TRUE(s.ready());

    QElapsedTimer clock;
    clock.start();
    bool openWhenClosedShown = false;
    s.rig.host.setLinkStateHook = [&] { openWhenClosedShown = s.rig.link.isOpen(); };
    s.rig.link.closeLink();
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_TRUE(openWhenClosedShown) << "the menus show closed while the goodbye is answered";
    EXPECT_FALSE(s.rig.link.isOpen());
    EXPECT_EQ(s.rig.host.state, LinkState::Closed);
    EXPECT_EQ(s.rig.host.caption(), kTitle + QStringLiteral(" ( No CommPort Selected )"));
    EXPECT_EQ(s.rig.host.editorShown, 1);
    EXPECT_EQ(s.relay.receivedTexts().last(), QStringLiteral("BYE\r\n"));
    // The relay's termination notice normally comes during the wait; on a loaded machine it may
    // come after the port has closed, and then nothing is shown.
    EXPECT_LE(s.rig.host.titles().size(), 1);
    if (!s.rig.host.messages.empty()) {
        EXPECT_EQ(s.rig.host.messages[0].title, QStringLiteral("Communication Termination"));
        EXPECT_EQ(s.rig.host.messages[0].text,
                  QStringLiteral("The communication with the KX7-TLN\r\n"
                                 "           Relay has been terminated."));
    }
}

} // namespace
