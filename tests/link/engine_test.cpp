// The relay dialogue as bytes: a relay model answers every line the link writes, each answer
// reaches the link cut into pieces at random points (each piece handed over as if the line had
// gone quiet after it, as at 2400 baud), and the cases look at the host's calls and the lines
// written. No device and no window: the pauses end as soon as the relay's answer is all in, so
// no case waits for the wall clock. Timing and the real port stay with the pseudo-terminal tests.

#include "link/linkdefaults.h"
#include "link/relaylink.h"
#include "link/transferrecord.h"
#include "link/transfertools.h"
#include "relayfixtures.h"
#include "relaysim/relay.h"
#include "support/recordinghost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>

namespace kx7::test {
namespace {

using Answer = std::function<std::optional<std::string>(const std::string& line)>;

// The relay's end of the port. Every line written is answered by `answer` when it has a reply
// of its own, else by the relay model; the reply is cut at random points and fed piece by piece.
class RelayWire : public QIODevice {
public:
    RelayWire(relaysim::Relay& relay, Answer answer, unsigned seed)
        : m_relay(relay), m_answer(std::move(answer)), m_random(seed) {}

    // Must run before the link writes anything: the link's port then writes into this object, and
    // feed() needs m_link to hand the pieces back. Until it is set, feed() leaves the queue as it
    // is.
    void attach(RelayLink& link) {
        m_link = &link;
        link.port().useDeviceForTest(this);
    }
    // Turns true when the last piece is taken off the queue, which is just before the link handles
    // that piece. It is also true before anything was written and after a reply of no bytes, so
    // callers that wait for a result must pair it with a condition of their own.
    [[nodiscard]] bool idle() const { return m_pieces.empty(); }
    // The lines written, without CR LF; the programming code as "<code>".
    [[nodiscard]] const QStringList& lines() const { return m_lines; }

protected:
    // Nothing is ever read through the device; replies reach the link by receiveForTest() in
    // feed().
    qint64 readData(char*, qint64) override { return 0; }
    // One write may hold part of a line or several lines, so bytes gather in m_pending until a CR
    // LF completes a line. For "S\r\n" the end is found at 1, the line is "S" and three bytes are
    // removed. The full size is returned because every byte has been taken.
    qint64 writeData(const char* data, qint64 size) override {
        m_pending.append(data, size);
        for (qsizetype end; (end = m_pending.indexOf("\r\n")) >= 0;) {
            const std::string line = m_pending.left(end).toStdString();
            m_pending.remove(0, end + 2);
            // Only the record of the line is masked. The answer function and the relay model below
            // get the real text, so a case can still compare against kDefaultProgrammingCode.
            m_lines << (line == kDefaultProgrammingCode ? QStringLiteral("<code>")
                                                        : QString::fromStdString(line));
            // An empty string and nullopt differ here: "" is a reply of its own and means the
            // relay stays silent, while nullopt passes the line to the model. A line answered by
            // the case never reaches the model, so the model's state does not change with it.
            const std::optional<std::string> own = m_answer ? m_answer(line) : std::nullopt;
            cut(QByteArray::fromStdString(own ? *own : m_relay.reply(line)));
        }
        return size;
    }

private:
    // Each length is drawn from 1 to what is left, so the loop always advances and the pieces add
    // up to the reply. A reply of 10 bytes might draw 4, then 6 of the remaining 6. Pieces go to
    // the back of the queue, which keeps the replies in the order of the lines; an empty reply
    // adds none.
    void cut(const QByteArray& reply) {
        qsizetype from = 0;
        while (from < reply.size()) {
            const auto left = std::size_t(reply.size() - from);
            const auto length =
                qsizetype(std::uniform_int_distribution<std::size_t>(1, left)(m_random));
            m_pieces.push_back(reply.mid(from, length));
            from += length;
        }
        feedLater();
    }
    // Delivers from the event loop, never from inside the write that caused the reply. The
    // exchange sets the flag and returns its old value, so at most one timer is outstanding; the
    // empty check comes first, or the flag would be set with no timer to clear it.
    void feedLater() {
        if (!m_pieces.empty() && !std::exchange(m_scheduled, true))
            QTimer::singleShot(0, this, [this] { feed(); });
    }
    void feed() {
        // Cleared first, or the feedLater() below would take this timer as still outstanding and
        // the rest of the reply would never be fed.
        m_scheduled = false;
        if (m_pieces.empty() || !m_link)
            return;
        // A copy, taken and removed before the link sees it: the handler may write another line,
        // or let the event loop run a nested feed(), and both change the queue.
        const QByteArray piece = m_pieces.front();
        m_pieces.pop_front();
        // Scheduled before the handler runs: it may wait inside, while more of the reply comes.
        feedLater();
        m_link->port().receiveForTest(piece);
    }

    relaysim::Relay& m_relay;
    Answer m_answer;
    std::mt19937 m_random;
    RelayLink* m_link = nullptr;
    // The start of a line whose CR LF has not been written yet.
    QByteArray m_pending;
    QStringList m_lines;
    std::deque<QByteArray> m_pieces;
    bool m_scheduled = false;
};

// Gives each rig its own seed, counting up from one start value per process: with
// KX7_ENGINE_SEED=500 the first rig gets 500 and the second 501. To replay a failure, run that
// case alone with the seed from its trace, as its first run then cuts the replies the same way.
// Text that is not a number counts as 0.
unsigned nextSeed() {
    static const unsigned first = [] {
        const QByteArray fixed = qgetenv("KX7_ENGINE_SEED");
        return fixed.isEmpty() ? std::random_device{}() : fixed.toUInt();
    }();
    static unsigned count = 0;
    return first + count++;
}

// A relay model, its wire and a link over a recording host. Transfer records and as-found
// copies go to a folder of the rig's own.
struct EngineRig {
    explicit EngineRig(relaysim::Build build = relaysim::Build::Toc, int options = 1984,
                       Answer answer = {}, relaysim::Manner manner = {},
                       const Variant& variant = TocVariant())
        : seed(nextSeed()), relay(build, options, manner), wire(relay, std::move(answer), seed),
          host(variant), link(host, &delay) {
        // The environment belongs to the whole process, so the rig built last decides the folder.
        // Two rigs alive together would both use the later one's.
        qputenv("XDG_DATA_HOME", QDir(data.path()).filePath(QStringLiteral("data")).toLocal8Bit());
        wire.attach(link);
        // The dialogue's pauses end once the relay's answer is all in: only their order matters.
        QObject::connect(&hurry, &QTimer::timeout, [this] {
            // A pause is cut short only while no piece is queued; otherwise it could end in the
            // middle of an answer. The interval test leaves alone a timer that is already at 0,
            // which would otherwise be restarted on every tick.
            if (delay.isActive() && delay.interval() > 0 && wire.idle())
                delay.start(0);
        });
        hurry.start(1);
    }
    // The destructor body runs before any member is destroyed, so waits end while the wire, the
    // timer and the host still exist.
    ~EngineRig() { link.endAllWaits(); }

    // Initialize on port 1; returns once the logon has ended (settings judged, or refused).
    bool logOn() {
        link.openLink(1);
        // True means only that the state left LoggingOn in time. A refused code gives true as
        // well, so the cases check the outcome themselves.
        return settle([this] { return host.state != LinkState::LoggingOn; });
    }
    // Runs the event loop until `done` and the wire has fed everything; false after 5 s.
    bool settle(const std::function<bool()>& done) {
        QDeadlineTimer bound(5000);
        // The condition is tested before any event is processed, so a dialogue that is already
        // over returns at once. While it runs, the hurry timer's ticks keep events coming, so the
        // bound is looked at again soon.
        while (!(done() && wire.idle()) && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Asked again rather than returning the loop's reason, so a dialogue that finishes just as
        // the bound expires still counts as settled.
        return done() && wire.idle();
    }
    [[nodiscard]] QString field(const char* name) { return host.record().fieldText(name); }

    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The wire needs the seed and the relay, and the link needs the host and the delay
    // timer, so the link must stay last.
    unsigned seed;
    QTemporaryDir data;
    relaysim::Relay relay;
    RelayWire wire;
    QTimer delay;
    QTimer hurry;
    RecordingHost host;
    RelayLink link;
};

// The trace lasts until the end of the enclosing scope. Use it in the test body right after the
// rig is built; inside a helper function it would be gone on return.
#define SEED_TRACE(rig) SCOPED_TRACE(testing::Message() << "KX7_ENGINE_SEED=" << (rig).seed)

// A failing case of the tables below is named, not dumped as bytes.
template <typename Case>
requires requires(const Case& c) {
    // Limits the overload to types whose name member converts to std::string, so other values keep
    // their usual printing.
    std::string(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The full logon in the order written. Rows with garbled settings or missing options expect it
// too, because those faults change the verdict and not the lines; only a refused code cuts it
// short.
QStringList logonLines() {
    return {QStringLiteral("GETOPTIONS"), QStringLiteral("<code>"), QStringLiteral("RMTDMPEN=0"),
            QStringLiteral("S")};
}

// Logon: what goes out, what the user is told, which elements the relay offers.
struct LogonCase {
    const char* name;
    relaysim::Build build;
    int options;
    relaysim::Manner manner;
    Answer answer;
    QStringList lines;
    // The exact titles in order; an empty list means the user is told nothing.
    QStringList titles;
    bool settingsTaken;
    // Only the elements named here are checked, so an empty map checks none.
    std::map<QString, bool> availability;
};

class Logon : public testing::TestWithParam<LogonCase> {};

TEST_P(Logon, bytesInHostCallsAndBytesOut) {
    const LogonCase& c = GetParam();
    for (int run = 0; run < 5; ++run) { // five cuts of every reply
        EngineRig rig(c.build, c.options, c.answer, c.manner);
        SEED_TRACE(rig);
        ASSERT_TRUE(rig.logOn());
        EXPECT_EQ(rig.wire.lines(), c.lines);
        EXPECT_EQ(rig.host.titles(), c.titles);
        EXPECT_EQ(rig.link.relaySettingsReceived(), c.settingsTaken);
        // Expected of every row, the refused code included: a failed logon shows in the titles and
        // in settingsTaken, not in the link state.
        EXPECT_EQ(rig.host.state, LinkState::Open);
        EXPECT_FALSE(rig.host.busy);
        for (const auto& [name, available] : c.availability) {
            EXPECT_EQ(rig.host.availability.at(name), available) << name.toStdString();
        }
        // 140 is the model's own trip level, so finding it in the field shows that the settings
        // got as far as the editor.
        if (c.settingsTaken) {
            EXPECT_EQ(rig.field("txtOVTripLevel"), QStringLiteral("140"));
        }
    }
}

// Goes with the options value 1984, which is 64 + 128 + 256 + 512 + 1024, or bits 6 to 10 set.
// Taking off 64 and 512 leaves 1408, and the row that does so expects PhBal and Sync to be
// unavailable. The refused code row still expects all five, as GETOPTIONS is answered before the
// code is sent.
const std::map<QString, bool> kAllFitted{{QStringLiteral("PhBal"), true},
                                         {QStringLiteral("RevPwr"), true},
                                         {QStringLiteral("ReactI"), true},
                                         {QStringLiteral("Sync"), true},
                                         {QStringLiteral("DBus"), true}};

INSTANTIATE_TEST_SUITE_P(
    Engine, Logon,
    testing::Values(
        LogonCase{
            "allElements", relaysim::Build::Toc, 1984, {}, {}, logonLines(), {}, true, kAllFitted},
        LogonCase{"lineFeedFraming",
                  relaysim::Build::Toc,
                  1984,
                  {false, true},
                  {},
                  logonLines(),
                  {},
                  true,
                  kAllFitted},
        // Bits 6 (PHBAL) and 9 (SYNC) off.
        LogonCase{"optionsRemoveElements",
                  relaysim::Build::Toc,
                  1984 - 64 - 512,
                  {},
                  {},
                  logonLines(),
                  {},
                  true,
                  {{QStringLiteral("PhBal"), false},
                   {QStringLiteral("Sync"), false},
                   {QStringLiteral("RevPwr"), true}}},
        LogonCase{"otherBuildIsNamed",
                  relaysim::Build::Ngf,
                  1984,
                  {},
                  {},
                  logonLines(),
                  {QStringLiteral("Relay Build")},
                  true,
                  kAllFitted},
        LogonCase{"refusedCodeSaysGoodbye",
                  relaysim::Build::Toc,
                  1984,
                  {},
                  [](const std::string& line) -> std::optional<std::string> {
                      // Only the code is refused, the other lines go to the model. The link then
                      // skips RMTDMPEN=0 and S and writes BYE.
                      if (line == kDefaultProgrammingCode)
                          return "\runrecognized keyword\r";
                      return std::nullopt;
                  },
                  {QStringLiteral("GETOPTIONS"), QStringLiteral("<code>"), QStringLiteral("BYE")},
                  {QStringLiteral("Comm error"), QStringLiteral("Communication Termination")},
                  false,
                  kAllFitted},
        LogonCase{"garbledSettingsAreRefusedWhole",
                  relaysim::Build::Toc,
                  1984,
                  {},
                  [](const std::string& line) -> std::optional<std::string> {
                      // Both OV lines say the same, yet the repetition is enough to have the whole
                      // set refused.
                      if (line == "S")
                          return "OV = 1, 150, 130, 0\r\nOV = 1, 150, 130, 0\r\nV = KX7TLN 4.10\r";
                      return std::nullopt;
                  },
                  logonLines(),
                  {QStringLiteral("Relay Settings")},
                  false,
                  kAllFitted},
        LogonCase{"noOptionsIsALogonConfigurationError",
                  relaysim::Build::Toc,
                  1984,
                  {},
                  [](const std::string& line) -> std::optional<std::string> {
                      // Silence, not a pass to the model. The logon still goes on to the settings
                      // and takes them, so only the configuration error is reported.
                      if (line == "GETOPTIONS")
                          return "";
                      return std::nullopt;
                  },
                  logonLines(),
                  {QStringLiteral("Logon Configuration Error")},
                  true,
                  {}}),
    [](const testing::TestParamInfo<LogonCase>& info) { return std::string(info.param.name); });

TEST(Engine, refusedCodeIsNamedInTheBox) {
    EngineRig rig(relaysim::Build::Toc, 1984, [](const std::string& line) {
        return line == kDefaultProgrammingCode
                   ? std::optional<std::string>("\runrecognized keyword\r")
                   : std::nullopt;
    });
    SEED_TRACE(rig);
    ASSERT_TRUE(rig.logOn());
    EXPECT_TRUE(rig.link.codeRefused());
    // Stops the case here when no message came, as the next lines index the first one.
    ASSERT_FALSE(rig.host.messages.empty());
    EXPECT_EQ(rig.host.messages[0].title, QStringLiteral("Comm error"));
    EXPECT_TRUE(rig.host.messages[0].text.endsWith(
        QStringLiteral("The relay did not accept the programming code.")));
}

// Get From Relay after the logon: the relay holds OV = 1, 150, 130, 0 by now.
struct GetCase {
    const char* name;
    // Answers a line, told how many reads (S) the relay has had since the logon.
    std::function<std::optional<std::string>(const std::string& line, int reads)> answer;
    bool taken;
    QStringList lines; // written for the read
    QStringList titles;
    // 150 once the read is taken; after a refused read the 140 from the logon must still stand.
    const char* trip; // txtOVTripLevel afterwards
};

class GetFromRelay : public testing::TestWithParam<GetCase> {};

TEST_P(GetFromRelay, wholeRepliesOnlyReachTheEditor) {
    const GetCase& c = GetParam();
    for (int run = 0; run < 5; ++run) {
        // Both variables are captured by reference and so are declared before the rig that uses
        // them. While loggedOn is false the logon's own S goes to the model and is not counted.
        bool loggedOn = false;
        int reads = 0;
        EngineRig rig(relaysim::Build::Toc, 1984, [&](const std::string& line) {
            // The test for an empty answer is needed because calling an empty std::function
            // throws.
            if (!loggedOn || !c.answer)
                return std::optional<std::string>();
            // Counted before the case is asked, so the first S after the logon arrives with reads
            // equal to 1.
            reads += line == "S" ? 1 : 0;
            return c.answer(line, reads);
        });
        SEED_TRACE(rig);
        ASSERT_TRUE(rig.logOn());
        loggedOn = true;
        // Changed after the logon, so the editor still holds 140 and only the read under test can
        // bring 150.
        ASSERT_TRUE(rig.relay.preset("OV = 1, 150, 130, 0"));
        const qsizetype before = rig.wire.lines().size();
        EXPECT_EQ(rig.link.readSettings(), c.taken);
        // No condition of its own: this only lets the wire feed what is left, so that late pieces
        // can still show up in the checks below.
        ASSERT_TRUE(rig.settle([] { return true; }));
        EXPECT_EQ(rig.wire.lines().mid(before), c.lines);
        EXPECT_EQ(rig.host.titles(), c.titles);
        EXPECT_EQ(rig.field("txtOVTripLevel"), QString::fromLatin1(c.trip));
        EXPECT_FALSE(rig.host.busy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, GetFromRelay,
    testing::Values(
        GetCase{"relaysSettingsAreDecoded", {}, true, {QStringLiteral("S")}, {}, "150"},
        GetCase{"aLineTwiceIsRefusedWhole",
                [](const std::string& line, int) -> std::optional<std::string> {
                    if (line == "S")
                        return "OV = 1, 150, 130, 0\r\nOV = 1, 150, 130, 0\r\nV = KX7TLN 4.10\r";
                    return std::nullopt;
                },
                false,
                {QStringLiteral("S")},
                {QStringLiteral("Relay Settings")},
                "140"},
        GetCase{"aBannerInsteadIsAnsweredAndItsSettingsTaken",
                [](const std::string& line, int reads) -> std::optional<std::string> {
                    // Only the first read gets the banner. The link answers with RMTDMPEN=0 and a
                    // second S, which arrives with reads equal to 2 and is answered by the model
                    // with the real settings.
                    if (line == "S" && reads == 1)
                        return "\rKX7TLN PROGRAMMING UTILITY ENTERED\r";
                    return std::nullopt;
                },
                true,
                {QStringLiteral("S"), QStringLiteral("RMTDMPEN=0"), QStringLiteral("S")},
                {},
                "150"}),
    [](const testing::TestParamInfo<GetCase>& info) { return std::string(info.param.name); });

// A send pass: the lines written and what the user is told, the relay answering as the model
// does or as the case says.
struct SendCase {
    const char* name;
    const char* field; // edited before the send
    const char* value;
    Answer answer;
    QStringList titles;
    QStringList confirmedMissing; // keywords sent and not confirmed
    const char* after;            // the field's text after the pass
    // Also the point where the written lines are split: those before it must equal the pass's own
    // record, those after it must equal afterPass. A pass cut short at UF1 has 4 lines, one cut
    // short at UF2 has 5.
    qsizetype lines = 12;         // lines the pass sends: all settable elements
    QStringList afterPass = {};   // lines written after the pass
};

class SendToRelay : public testing::TestWithParam<SendCase> {};

TEST_P(SendToRelay, linesOutAndTheVerdict) {
    const SendCase& c = GetParam();
    for (int run = 0; run < 5; ++run) {
        EngineRig rig(relaysim::Build::Toc, 1984, c.answer);
        SEED_TRACE(rig);
        ASSERT_TRUE(rig.logOn());
        rig.host.record().setFieldText(QString::fromLatin1(c.field), QString::fromLatin1(c.value));
        const qsizetype before = rig.wire.lines().size();
        rig.link.SendToRelay();
        ASSERT_TRUE(rig.settle([] { return true; }));
        const QStringList sent = rig.wire.lines().mid(before);
        // Compares the wire with what the link says it sent. A pass that runs longer than the row
        // allows fails here, as its record then has more lines than the slice.
        EXPECT_EQ(sent.mid(0, c.lines), rig.link.lastPass().sent);
        // The first line carries OV, so this holds only for rows that edit it. value(0) gives an
        // empty string when nothing was sent, which fails the check instead of reading past the
        // end.
        if (QString::fromLatin1(c.field) == u"txtOVTripLevel") {
            EXPECT_EQ(sent.value(0), QStringLiteral("OV = 1, 150, 130, 0")) << "the edit goes out";
        }
        EXPECT_EQ(sent.mid(c.lines), c.afterPass);
        EXPECT_EQ(rig.host.titles(), c.titles);
        QStringList missing;
        // Walks the lines in the order sent, so a row must list its unconfirmed keywords in that
        // order. Lines a cut-short pass never sent are not counted as missing.
        for (const QString& line : rig.link.lastPass().sent)
            if (!rig.link.lastPass().confirmed.contains(lineKeyword(line)))
                missing << lineKeyword(line);
        EXPECT_EQ(missing, c.confirmedMissing);
        EXPECT_EQ(rig.field(c.field), QString::fromLatin1(c.after));
        // Raised once and lowered once, also when the pass ends early.
        EXPECT_EQ(rig.host.sendInProgress, (QList<bool>{true, false}));
    }
}

// A refused pair or a garbled echo costs only its own line, and the pass still sends all 12 and
// ends with Transmit Confirmed. A termination notice or a link error stops the pass at that line
// and ends it with Transmit Not Confirmed.
INSTANTIATE_TEST_SUITE_P(
    Engine, SendToRelay,
    testing::Values(
        SendCase{"echoedLinesAreConfirmed",
                 "txtOVTripLevel",
                 "150",
                 {},
                 {QStringLiteral("Transmit Confirmed")},
                 {},
                 "150"},
        SendCase{"refusedPairBringsTheRelaysLine",
                 "txtUVTripLevel",
                 "120",
                 {},
                 {QStringLiteral("Transmitt Error"), QStringLiteral("Transmit Confirmed")},
                 {QStringLiteral("UV")},
                 "100"},
        SendCase{"garbledEchoIsATransmitError",
                 "txtOVTripLevel",
                 "150",
                 [](const std::string& line) -> std::optional<std::string> {
                     // rfind with position 0 can match only at the start, so this asks whether the
                     // line begins with "OF =". The "#" inside a number spoils the echo, so OF
                     // stays unconfirmed while the edited OV keeps its 150.
                     if (line.rfind("OF =", 0) == 0)
                         return "OF = 1, 6#0, 605, 0\r";
                     return std::nullopt;
                 },
                 {QStringLiteral("Transmitt Error"), QStringLiteral("Transmit Confirmed")},
                 {QStringLiteral("OF")},
                 "150"},
        SendCase{
            "terminationNoticeEndsThePass",
            "txtOVTripLevel",
            "150",
            [](const std::string& line) -> std::optional<std::string> {
                // The relay has ended the session itself, so the row expects no BYE after the
                // pass, unlike the link error below.
                if (line.rfind("UF2 =", 0) == 0)
                    return "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r";
                return std::nullopt;
            },
            {QStringLiteral("Communication Termination"), QStringLiteral("Transmit Not Confirmed")},
            {QStringLiteral("UF2")},
            "150",
            5},
        SendCase{"linkErrorEndsThePass",
                 "txtOVTripLevel",
                 "150",
                 [](const std::string& line) -> std::optional<std::string> {
                     // UF1 is the fourth line of the pass. The link then ends the session from its
                     // side, which is the BYE expected after the pass.
                     if (line.rfind("UF1 =", 0) == 0)
                         return "\runrecognized keyword\r";
                     return std::nullopt;
                 },
                 {QStringLiteral("Comm error"), QStringLiteral("Transmit Not Confirmed"),
                  QStringLiteral("Communication Termination")},
                 {QStringLiteral("UF1")},
                 "150",
                 4,
                 {QStringLiteral("BYE")}}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// The tools over the same wire: what they return, the lines they write.
TEST(Engine, verifyReturnsTheComparisonAndLeavesTheEditor) {
    EngineRig rig;
    SEED_TRACE(rig);
    ASSERT_TRUE(rig.logOn());
    // Set behind the link's back after the logon: the relay now has 95 and the editor still 100,
    // which is the one difference the comparison must find.
    ASSERT_TRUE(rig.relay.preset("UV = 1, 95, 110, 0"));
    TransferTools tools(rig.link, rig.host);
    const TransferResult result = tools.verifyRelay();
    EXPECT_EQ(result.outcome, TransferResult::Outcome::Done);
    ASSERT_TRUE(result.verify);
    EXPECT_EQ(verifySummary(*result.verify),
              QStringLiteral("1 difference: Under Voltage Trip Level"));
    EXPECT_FALSE(result.recordFailed);
    EXPECT_EQ(rig.wire.lines().last(), QStringLiteral("S"));
    // The relay's 95 must not have replaced the editor's value, as it would after a Get From
    // Relay.
    EXPECT_EQ(rig.field("txtUVTripLevel"), QStringLiteral("100"));
    EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Verify Relay")});
}

TEST(Engine, verifyWithoutTheRelaysSettingsSaysSo) {
    // Off during the logon, so the link first receives its settings normally; only the later S
    // meets silence. It is captured by reference and must outlive the rig.
    bool silent = false;
    EngineRig rig(relaysim::Build::Toc, 1984, [&silent](const std::string& line) {
        return silent && line == "S" ? std::optional<std::string>("") : std::nullopt;
    });
    SEED_TRACE(rig);
    ASSERT_TRUE(rig.logOn());
    silent = true;
    TransferTools tools(rig.link, rig.host);
    const TransferResult result = tools.verifyRelay(); // waits out the settings' time-out
    EXPECT_EQ(result.outcome, TransferResult::Outcome::NoSettings);
    EXPECT_FALSE(result.verify);
    // The failed read is reported under its own title, and no Verify Relay box follows.
    EXPECT_EQ(rig.host.titles(), QStringList{QStringLiteral("Get From Relay")});
}

TEST(Engine, sendChangedLinesSendsOnlyTheChangedElementAndVerifies) {
    EngineRig rig;
    SEED_TRACE(rig);
    ASSERT_TRUE(rig.logOn());
    // The line carries ten times the field's number, so 62 goes out as 620.
    rig.host.record().setFieldText(QStringLiteral("txtOFTripLevel"), QStringLiteral("62"));
    TransferTools tools(rig.link, rig.host);
    const qsizetype before = rig.wire.lines().size();
    const TransferResult result = tools.sendChangedLines();
    EXPECT_EQ(result.outcome, TransferResult::Outcome::Done);
    // No S comes before the OF line, so the changed element is found against the settings already
    // received. The S after it is the read back that the verification compares.
    EXPECT_EQ(rig.wire.lines().mid(before),
              (QStringList{QStringLiteral("OF = 1, 620, 605, 0"), QStringLiteral("S")}));
    ASSERT_TRUE(result.verify);
    EXPECT_EQ(result.verify->differenceCount(), 0);
    // The send must also have left an as-found copy, in the rig's own folder.
    EXPECT_FALSE(tools.lastAsFoundCopy().isEmpty());
    EXPECT_EQ(rig.host.titles(),
              (QStringList{QStringLiteral("Transmit Confirmed"), QStringLiteral("Verify Relay")}));
}

TEST(Engine, sendChangedLinesWithNothingChangedSendsNothing) {
    EngineRig rig;
    SEED_TRACE(rig);
    ASSERT_TRUE(rig.logOn());
    TransferTools tools(rig.link, rig.host);
    const qsizetype before = rig.wire.lines().size();
    const TransferResult result = tools.sendChangedLines();
    EXPECT_EQ(result.outcome, TransferResult::Outcome::NothingChanged);
    EXPECT_FALSE(result.verify);
    // Not even an S is written: with nothing to send there is no read back, and so no comparison
    // in the result.
    EXPECT_EQ(rig.wire.lines().size(), before);
}

} // namespace
} // namespace kx7::test
