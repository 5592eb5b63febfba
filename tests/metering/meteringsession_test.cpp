// The metering session without a window: the relay dialogue over a pseudo-terminal whose far end
// the test answers, a host that only records, and the bytes that reach the relay.

#include "link/linkdefaults.h"
#include "link/linkhost.h"
#include "link/relaylink.h"
#include "metering/meteringsession.h"
#include "relayfixtures.h"
#include "settings/record.h"
#include "settings/settingstext.h"
#include "support/recordinghost.h"
#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace kx7;
using namespace kx7::test;

namespace {

constexpr int kPollMs = 700; // room for a whole reply at 2400 baud (about 0.35 s)
constexpr int kTimeOutMs = 2500;
// Voltage A-B 263 (120 V at PT 1), phase B 187.74822 (1 A at CT 1 on a 5 A CT); the timing word
// is appended.
const QByteArray kFields = "263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, ";
const QByteArray kNotice = "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r";

QByteArray snapshot(int timingWord) {
    return "SNAPSHOT = " + kFields + QByteArray::number(timingWord) + ", 0\r";
}

// The recording host, with the metering replies and the link's end going to the session.
class SessionHost : public test::RecordingHost {
public:
    explicit SessionHost(const Variant& variant) : RecordingHost(variant) {
        DecodeSettings(settings(), record());
    }
    void showSettingsEditor() override {
        if (session)
            session->linkClosed();
    }
    [[nodiscard]] bool meteringActive() const override { return session && session->active(); }
    [[nodiscard]] bool ignoresTerminationNotice() const override {
        return session && session->ignoresTerminationNotice();
    }
    void meteringReply(const QString& reply) override {
        if (session)
            session->reply(reply);
    }

    MeteringSession* session = nullptr;
};

// A relay that answers CFG with `configReply` (a 1 A CT rating), BYE with its notice and
// SNAPSHOT with `reading` (nothing while it is empty).
struct Rig {
    explicit Rig(const Variant& variant)
        : relay(std::make_unique<ScriptedRelay>()), host(variant), link(host, &delay),
          session(link, host.record(), poll, timeOut) {
        poll.setInterval(kPollMs);
        timeOut.setInterval(kTimeOutMs);
        host.session = &session;
        relay->setResponder([this](const QByteArray& line) -> QByteArray {
            if (line == "CFG")
                return configReply;
            if (line == "BYE")
                return kNotice;
            if (line == "SNAPSHOT")
                return reading;
            return {};
        });
        opened = openOnDevice(link.port(), relay->device());
        QObject::connect(&session, &MeteringSession::sampleDecoded,
                         [this](const MeterSample& sample, const std::vector<LampEvent>& events) {
                             samples.push_back(sample);
                             lampEvents.insert(lampEvents.end(), events.begin(), events.end());
                         });
        QObject::connect(&session, &MeteringSession::ended,
                         [this](const QString& why) { ended << why; });
        QObject::connect(&session, &MeteringSession::timedOut, [this] { ++timeOuts; });
    }
    ~Rig() { host.session = nullptr; }

    [[nodiscard]] QStringList lines() const { return relay->lines(); }
    [[nodiscard]] qsizetype snapshotsSent() const {
        return lines().count(QStringLiteral("SNAPSHOT"));
    }

    std::unique_ptr<ScriptedRelay> relay;
    SessionHost host;
    QTimer delay;
    RelayLink link;
    QTimer poll;
    QTimer timeOut;
    MeteringSession session;
    bool opened = false;
    QByteArray configReply = "CFG = 1, 1, 0\r";
    QByteArray reading = snapshot(0);
    std::vector<MeterSample> samples;
    std::vector<LampEvent> lampEvents;
    QStringList ended;
    int timeOuts = 0;
};

TEST(MeteringSession, startReadsTheCtRatingLeavesProgrammingAndEachReadingIsOneScaledSample) {
    Rig rig(TocVariant());
    ASSERT_TRUE(rig.opened);
    rig.reading = snapshot(256); // OV timing
    rig.session.setRatios(100, 200);

    ASSERT_TRUE(rig.session.start(false));
    EXPECT_EQ(rig.session.state(), MeteringState::Running);
    EXPECT_EQ(rig.session.CTRating(), 1);
    ASSERT_TRUE(waitUntil([&] { return rig.samples.size() >= 2; }, 10000));

    const QStringList lines = rig.lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"CFG", "BYE", "SNAPSHOT", "SNAPSHOT"}));
    EXPECT_TRUE(rig.host.titles().isEmpty()) << "the notice answering BYE is expected";
    const MeterSample& first = rig.samples[0];
    EXPECT_TRUE(first.reply.startsWith(QStringLiteral("SNAPSHOT = 263"))) << "not the notice";
    EXPECT_EQ(first.inputs.ptRatio, 100);
    EXPECT_EQ(first.inputs.ctRatio, 200);
    EXPECT_NEAR(first.quantities[Quantity::VoltsAB].value_or(0), 263 / 2.1954561 * 100, 1e-6);
    // A 1 A CT divides by five more: 1 A x 200 / 5.
    EXPECT_NEAR(first.quantities[Quantity::Current2].value_or(0), 40, 1e-6);
    ASSERT_TRUE(first.lamps.has_value());
    EXPECT_TRUE(first.lamps->timing[8]);
    // The lamp lit at the start is one event, not one per reading.
    EXPECT_EQ(rig.lampEvents, (std::vector<LampEvent>{{QStringLiteral("OV"), false, true}}));
    EXPECT_TRUE(first.time.isValid());
}

// The relay's configuration line reaches the editor's configuration options, so single-phase
// decoding follows the relay rather than an editor choice never sent; only the line whole does.
TEST(MeteringSession, startTakesTheRelaysConfigurationLineWholeIntoTheEditor) {
    const struct {
        const char* name;
        QByteArray reply;
        bool taken;
    } rows[] = {
        {"three-phase L-L relay", "CFG = 0, 5, 3\r", true},
        {"after CR LF", "\r\nCFG = 0, 5, 3\r", true},
        {"a field missing", "CFG = 0, 5\r", false},
        {"a field that is no number", "CFG = 0, 5, 3x\r", false},
        {"cut before its CR", "CFG = 0, 5, 3", false},
        {"the line twice", "CFG = 0, 5, 3\rCFG = 0, 5, 3\r", false},
        {"another line with it", "CFG = 0, 5, 3\rDUMP 1 263\r", false},
        {"NUL bytes", QByteArray("CFG = \0, \0, \0\r", 14), false},
    };
    for (const Variant* variant : allVariants()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(variant->programName.toStdString() + ", " + row.name);
            Rig rig(*variant);
            ASSERT_TRUE(rig.opened);
            rig.configReply = row.reply;
            SettingsRecord& editor = rig.host.record();
            ASSERT_TRUE(editor.selectIndex(QStringLiteral("opCFGGVS"), 0)); // single phase
            ASSERT_TRUE(editor.selectIndex(QStringLiteral("opCFGAutoReset"), 1));
            ASSERT_TRUE(editor.selectIndex(QStringLiteral("opCFGCT"), 0));
            const QString entry = rig.host.settings().SettingsLines[CFG];

            ASSERT_TRUE(rig.session.start(false));

            EXPECT_EQ(editor.selectedIndex(QStringLiteral("opCFGGVS")), row.taken ? 1 : 0);
            EXPECT_EQ(editor.selectedIndex(QStringLiteral("opCFGAutoReset")), row.taken ? 0 : 1);
            EXPECT_EQ(editor.selectedIndex(QStringLiteral("opCFGCT")), row.taken ? 1 : 0);
            EXPECT_EQ(rig.session.inputs().singlePhase, !row.taken);
            EXPECT_EQ(rig.host.settings().SettingsLines[CFG],
                      row.taken ? QStringLiteral("CFG = 0, 5, 3") : entry);
            rig.session.end({});
        }
    }
}

TEST(MeteringSession, theGroundFaultProbeAsksOneSnapshotAndLearnsWhetherStatusWordsCome) {
    const struct {
        const char* name;
        QByteArray reply;
        bool statusWords;
    } rows[] = {
        {"fifteen fields", snapshot(0), true},
        {"thirteen fields", "SNAPSHOT = " + kFields.chopped(2) + "\r", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(NgfVariant());
        ASSERT_TRUE(rig.opened);
        rig.reading = row.reply;

        ASSERT_TRUE(rig.session.start(true));

        EXPECT_EQ(rig.lines(), (QStringList{"CFG", "BYE", "SNAPSHOT"}));
        EXPECT_EQ(rig.session.statusWords(), row.statusWords);
        EXPECT_EQ(rig.session.state(), MeteringState::Running);
        EXPECT_TRUE(rig.samples.empty()) << "the probe's reply is no sample";
        EXPECT_TRUE(rig.host.titles().isEmpty()) << "the notice answering BYE is swallowed";
    }
}

TEST(MeteringSession, aSilentRelayTimesOutAndTheTicksUnderTheReportSendNothing) {
    Rig rig(TocVariant());
    ASSERT_TRUE(rig.opened);
    ASSERT_TRUE(rig.session.start(false));
    ASSERT_TRUE(waitUntil([&] { return !rig.samples.empty(); }, 10000));
    rig.reading.clear();
    // A short reply is no reading: it neither counts as a sample nor holds off the time-out.
    rig.relay->send("SNAPSHOT = 263, 1\r");

    // The state is taken as the time-out fires: on a slow machine the next tick may already
    // have reported it (and gone on) by the time a wait here looks.
    int timedOutSeen = 0;
    bool timedOutMarked = false;
    QObject::connect(&rig.session, &MeteringSession::timedOut, [&] {
        if (timedOutSeen++ == 0)
            timedOutMarked =
                rig.session.ReplyTimedOut() && rig.session.state() == MeteringState::TimedOut;
    });
    qsizetype sentUnderReport = -1;
    int reports = 0;
    QObject::connect(&rig.session, &MeteringSession::timeOutDue, [&] {
        ++reports;
        EXPECT_EQ(rig.session.state(), MeteringState::TimeOutShown);
        const qsizetype before = rig.snapshotsSent();
        const int timeOutsBefore = rig.timeOuts;
        // Ticks while the report is open (the poll timer's own cannot come under its slot),
        // and the time-out firing again meanwhile.
        rig.session.pollTick();
        rig.session.pollTick();
        EXPECT_TRUE(waitUntil([&] { return rig.timeOuts > timeOutsBefore; }, 3 * kTimeOutMs));
        EXPECT_EQ(rig.session.state(), MeteringState::TimeOutShown);
        sentUnderReport = rig.snapshotsSent() - before;
        rig.reading = snapshot(0); // the relay answers again
    });
    ASSERT_TRUE(waitUntil([&] { return rig.samples.size() >= 2; }, 10000 + 3 * kTimeOutMs));

    EXPECT_GT(timedOutSeen, 0);
    EXPECT_TRUE(timedOutMarked);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(sentUnderReport, 0);
    EXPECT_EQ(rig.session.state(), MeteringState::Running);
}

TEST(MeteringSession, stopReentersProgrammingAndALostDeviceEndsTheModeWithoutAWord) {
    {
        Rig rig(TocVariant());
        ASSERT_TRUE(rig.opened);
        ASSERT_TRUE(rig.session.start(false));
        ASSERT_TRUE(waitUntil([&] { return !rig.samples.empty(); }, 10000));

        rig.session.stop();

        EXPECT_EQ(rig.session.state(), MeteringState::Off);
        EXPECT_FALSE(rig.poll.isActive());
        EXPECT_FALSE(rig.timeOut.isActive());
        EXPECT_EQ(rig.ended, QStringList{QStringLiteral("metering stopped")});
        ASSERT_TRUE(waitUntil([&] { return rig.lines().endsWith("<programming code>"); }));
        EXPECT_FALSE(rig.session.ignoresTerminationNotice()) << "the relay's notices count again";
    }
    {
        Rig rig(TocVariant());
        ASSERT_TRUE(rig.opened);
        ASSERT_TRUE(rig.session.start(false));
        ASSERT_TRUE(waitUntil([&] { return !rig.samples.empty(); }, 10000));
        const qsizetype sent = rig.lines().size();

        rig.relay.reset(); // the adapter is pulled

        ASSERT_TRUE(waitUntil([&] { return !rig.ended.isEmpty(); }, 5000));
        EXPECT_EQ(rig.ended, QStringList{QStringLiteral("device lost")});
        EXPECT_EQ(rig.session.state(), MeteringState::Off);
        EXPECT_FALSE(rig.poll.isActive());
        EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Communication Lost")});
        EXPECT_GT(sent, 0);
    }
}

// The Event column of each row that has one: element and event.
QStringList eventsOf(const QString& csv) {
    QStringList events;
    for (const QString& line : csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u',');
        if (!fields.last().isEmpty() && fields[0] != u"Time")
            events << fields[fields.size() - 2] + u' ' + fields.last();
    }
    return events;
}

// A recording file in a folder of its own, its heading written.
struct Recording {
    Recording() { opened = file.open(path, TocVariant(), nullptr); }
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("m.csv"));
    MeterCsvFile file;
    bool opened = false;
};

TEST(MeteringSession, aRecordingHoldsEverySampleItsLampEventsTheTimeOutAndTheEnd) {
    Recording recording;
    ASSERT_TRUE(recording.opened);
    MeterCsvFile& file = recording.file;
    Rig rig(TocVariant());
    ASSERT_TRUE(rig.opened);
    rig.reading = snapshot(256);
    ASSERT_TRUE(rig.session.start(false));
    rig.session.startRecording(file);
    ASSERT_TRUE(waitUntil([&] { return !rig.samples.empty(); }, 10000));
    rig.reading = snapshot(0);
    const std::size_t lit = rig.samples.size();
    ASSERT_TRUE(waitUntil([&] { return rig.samples.size() > lit; }, 10000));
    rig.reading.clear();
    ASSERT_TRUE(waitUntil([&] { return rig.timeOuts > 0; }, 3 * kTimeOutMs));

    rig.session.stop();
    rig.session.stopRecording(QStringLiteral("recording stopped"));
    EXPECT_FALSE(rig.session.recording());
    file.close();

    QFile written(recording.path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(written.readAll());
    EXPECT_EQ(eventsOf(csv),
              (QStringList{"OV timing on", "OV timing cleared", " metering time-out: no reply",
                           " metering stopped", " recording stopped"}));
    // One row per sample, the reply as the relay sent it.
    EXPECT_EQ(csv.count(QStringLiteral("\"SNAPSHOT = 263, ")), qsizetype(rig.samples.size()));
}

TEST(MeteringSession, aDeletedRecordingFileIsReportedOnceAndLetGo) {
    Recording recording;
    ASSERT_TRUE(recording.opened);
    const QString& path = recording.path;
    Rig rig(TocVariant());
    ASSERT_TRUE(rig.opened);
    QStringList failures;
    QObject::connect(
        &rig.session, &MeteringSession::recordingFailed,
        [&](const QString& failed, bool deleted) { failures << failed + (deleted ? u'!' : u'?'); });
    ASSERT_TRUE(rig.session.start(false));
    rig.session.startRecording(recording.file);
    ASSERT_TRUE(QFile::remove(path));

    ASSERT_TRUE(waitUntil([&] { return rig.samples.size() >= 2; }, 10000));

    EXPECT_EQ(failures, QStringList{path + u'!'});
    EXPECT_FALSE(rig.session.recording());
    EXPECT_EQ(rig.session.state(), MeteringState::Running) << "metering goes on";
}

} // namespace
