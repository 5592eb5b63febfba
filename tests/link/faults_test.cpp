// Faults of the line, each against a real pseudo-terminal and the real main window's editor: the
// port held by another process, the device vanishing during a Get From Relay, a relay that sends
// without end or repeats its banner, and a settings reply with absurd values. Each ends in a
// message that says what happened (or none where nothing went wrong), a window that still answers
// and no hang.

#include "link/linkdefaults.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace kx7;
using namespace kx7::test;

namespace {

const QByteArray kBanner = "\rKX7TLN PROGRAMMING UTILITY ENTERED\r";

// A second program holding the device open through QSerialPort, as a terminal program would.
class PortHolder {
public:
    explicit PortHolder(const QString& device) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KX7_PORT_HOLDER), {device});
        m_process.waitForStarted(5000);
        m_held =
            waitUntil([&] { return m_process.readAllStandardOutput().contains("held"); }, 5000);
    }
    ~PortHolder() { release(); }
    [[nodiscard]] bool held() const { return m_held; }
    void release() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // the holder ends when its input closes
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
    bool m_held = false;
};

TEST(LinkFaults, aPortAnotherProcessHoldsIsRefusedAndFreeAgainOnceReleased) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    PortHolder holder(relay.device());
    ASSERT_TRUE(holder.held());

    LinkRig rig;
    rig.open(relay.device(), 2);
    ASSERT_EQ(rig.host.titles(), QStringList{QStringLiteral("Tlntoc32")});
    EXPECT_EQ(rig.host.messages[0].text,
              QStringLiteral("Port  2 is not responding, try another port selection."));
    EXPECT_EQ(rig.host.state, LinkState::Failed);
    EXPECT_FALSE(rig.link.isOpen());
    EXPECT_FALSE(rig.host.busy());
    EXPECT_TRUE(relay.receivedTexts().isEmpty()) << "nothing reached the relay past the holder";

    // The refusal came from the holder: once it lets go, the same port logs on.
    holder.release();
    rig.open(relay.device(), 2);
    EXPECT_TRUE(rig.waitForSettings());
    EXPECT_EQ(rig.host.state, LinkState::Open);
}

TEST(LinkFaults, theDeviceVanishingDuringAGetIsReportedOnceAndTheWindowAnswers) {
    auto relay = std::make_unique<ScriptedRelay>(loggingOnRelay({}));
    LinkRig rig;
    rig.open(relay->device());
    ASSERT_TRUE(rig.waitForSettings());
    ASSERT_TRUE(rig.host.messages.empty());

    // The second S gets half a reply; then the relay's end of the line is gone.
    relay->setResponder([&](const QByteArray& line) -> QByteArray {
        return line == "S" ? QByteArray("OV = 1, 150, 140, 0\r\nUV = 1, 9") : QByteArray();
    });
    rig.link.GetFromRelay();
    ASSERT_TRUE(waitUntil([&] { return rig.link.receiveBuffer().contains(u'U'); }, 3000));
    relay.reset();

    ASSERT_TRUE(waitUntil([&] { return !rig.link.isOpen(); }, 3000));
    // Past the time Get From Relay allows: its time-out adds no second box.
    ASSERT_TRUE(waitPastTimeOut(RelayLink::kSettingsReplyMs));
    EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Communication Lost")});
    EXPECT_EQ(rig.host.state, LinkState::Closed);
    EXPECT_FALSE(rig.host.busy());

    // The window answers: a new relay logs on as before.
    SimulatedRelay next;
    ASSERT_TRUE(next.started());
    rig.open(next.device());
    EXPECT_TRUE(rig.waitForSettings());
    EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Communication Lost")});
}

TEST(LinkFaults, aMegabyteWithoutACrKeepsTheReceiveBufferAtItsCap) {
    ScriptedSession s(loggingOnRelay({}));
    ASSERT_TRUE(s.ready());
    // The user reads the first box while the rest keeps coming, and closes it once all of it
    // has been read and the line is quiet.
    s.rig.boxes.autoClose = false;
    s.relay.sendUnpaced(QByteArray(1024 * 1024, 'A'));
    int quietTicks = 0;
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        const bool quiet = s.relay.pending() == 0 && s.rig.link.port().countWaiting() == 0;
        quietTicks = quiet ? quietTicks + 1 : 0;
        if (quietTicks >= 5)
            s.rig.boxes.autoClose = true;
    });
    release.start(100);
    qsizetype largest = 0;
    qsizetype waiting = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        largest = std::max(largest, s.rig.link.receiveBuffer().size());
        waiting = std::max(waiting, s.rig.link.port().countWaiting());
    });
    sampler.start(1);
    // The box holds this test's stack until it closes.
    ASSERT_TRUE(waitUntil(
        [&] {
            return s.rig.boxes.autoClose && !s.rig.host.messages.empty() &&
                   QApplication::activeModalWidget() == nullptr;
        },
        45000));
    sampler.stop();
    release.stop();

    EXPECT_LE(largest, RelayLink::kReceiveBufferLimit);
    EXPECT_LE(waiting, RelayLink::kReceiveBufferLimit);
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Receive Error")})
        << "one box while it is open; the repeats add nothing";

    // The window answers: the relay's settings are read again.
    s.relay.send("\r");
    EXPECT_TRUE(s.rig.link.readSettings());
    EXPECT_EQ(s.rig.host.field("txtOVTripLevel"), QStringLiteral("141"));
}

TEST(LinkFaults, aFloodIsToldOnceWithHowMuchWasDiscarded) {
    ScriptedSession s(loggingOnRelay({}));
    ASSERT_TRUE(s.ready());
    const qsizetype flood = 1024 * 1024;
    s.relay.sendUnpaced(QByteArray(flood, 'A') + '\r'); // boxes are closed as they come
    // The CR hands over what was kept after the last cut; the report follows once all is quiet.
    ASSERT_TRUE(waitUntil(
        [&] {
            return s.rig.link.lastRelayReply().startsWith(u'A') && !s.rig.host.messages.empty();
        },
        45000));

    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Receive Error")});
    const QString text = s.rig.host.messages.at(0).text;
    const QString head =
        QStringLiteral("The relay sent more than 64 KB without completing a reply.\r\n");
    const QString tail = QStringLiteral(" characters received were discarded.");
    ASSERT_TRUE(text.startsWith(head) && text.endsWith(tail)) << text.toStdString();
    const qsizetype discarded =
        text.mid(head.size(), text.size() - head.size() - tail.size()).toLongLong();
    EXPECT_LE(discarded, flood);
    EXPECT_GT(discarded, flood - RelayLink::kReceiveBufferLimit);
}

TEST(LinkFaults, aBannerRepeatedAThousandTimesIsAnsweredOnce) {
    ScriptedRelay relay;
    const ScriptedRelay::Responder normal = loggingOnRelay({});
    relay.setResponder([&](const QByteArray& line) -> QByteArray {
        if (line != kDefaultProgrammingCode)
            return normal(line);
        relay.sendUnpaced(kBanner.repeated(1000));
        return {};
    });
    LinkRig rig;
    rig.open(relay.device());
    ASSERT_TRUE(rig.waitForSettings());
    // The banners came before the settings; once their answer is done, any late one is on the
    // wire before the probe.
    ASSERT_TRUE(waitUntil([&] { return !rig.host.busy(); }));
    ASSERT_TRUE(allSentArrived(rig.link, relay));

    EXPECT_EQ(relay.lines(), (QStringList{"GETOPTIONS", "<programming code>", "RMTDMPEN=0", "S"}));
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.host.field("txtOVTripLevel"), QStringLiteral("141"));
    EXPECT_EQ(rig.host.state, LinkState::Open);
    EXPECT_FALSE(rig.host.busy());
}

TEST(LinkFaults, absurdSettingsValuesLeaveTheEditorUsable) {
    // Whole numbers far out of the boxes' ranges (within the 16 bits the editor reads) are the
    // relay's values and are shown; text where a number belongs, or a number the editor cannot
    // read back (past 16 bits: the box would keep a value the relay does not hold), makes the
    // reply unreadable, which is said once and changes nothing.
    const QByteArray whole(kScriptedSettingsReply);
    const QByteArray absurd = QByteArray(whole)
                                  .replace("OV = 1, 141, 131, 1", "OV = 1, 32767, -32768, 1")
                                  .replace("UV = 1, 100, 110, 0", "UV = -1, -100, -110, -5")
                                  .replace("UF1 = 1, 590, 595, 0", "UF1 = 1, 32767, 595, 0")
                                  .replace("CFG = 1, 5, 1", "CFG = 9, -9, 32767");
    const QByteArray garbled =
        QByteArray(whole)
            .replace("OV = 1, 141, 131, 1",
                     "OV = 1, 99999999999999999999999999, -99999999999999, 1")
            .replace("OF = 1, 610, 605, 0", "OF = X, ABC, DEF, GHI")
            .replace("UF1 = 1, 590, 595, 0", "UF1 = 1, " + QByteArray(300, '9') + ", 595, 0")
            .replace("UF2 = 1, 580, 585, 0", "UF2 = 1, 5" + QByteArray(40, 'Z') + ", 585, 1e400")
            .replace("CFG = 1, 5, 1", "CFG = 9, -9, 99999");
    int reads = 0;
    const ScriptedRelay::Responder normal = loggingOnRelay({});
    ScriptedSession s([&](const QByteArray& line) -> QByteArray {
        if (line != "S")
            return normal(line);
        ++reads;
        return reads == 1 ? absurd : reads == 2 ? garbled : whole;
    });
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(waitUntil([&] { return !s.rig.host.busy(); }));
    ASSERT_TRUE(allSentArrived(s.rig.link, s.relay)); // a settings read asked again is sent by now

    EXPECT_TRUE(s.rig.host.messages.empty()) << "no box storm: the relay's values are shown";
    EXPECT_EQ(s.rig.host.state, LinkState::Open);
    EXPECT_FALSE(s.rig.host.busy());
    EXPECT_EQ(s.rig.host.field("txtUVTimeDelay"), QStringLiteral("-5"));
    // Every box holds no more than it was made for.
    for (const QLineEdit* box : s.rig.host.window().findChildren<QLineEdit*>()) {
        if (box->maxLength() < 32767) {
            EXPECT_LE(box->text().size(), box->maxLength()) << box->objectName().toStdString();
        }
    }

    EXPECT_FALSE(s.rig.link.readSettings()) << "the garbled reply";
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Relay Settings")});
    EXPECT_EQ(s.rig.host.field("txtUVTimeDelay"), QStringLiteral("-5")) << "nothing taken";

    // The window answers: the relay's sound settings replace the absurd ones.
    EXPECT_TRUE(s.rig.link.readSettings());
    EXPECT_EQ(s.rig.host.field("txtOVTripLevel"), QStringLiteral("141"));
    EXPECT_EQ(s.rig.host.titles().size(), 1);
}

} // namespace
