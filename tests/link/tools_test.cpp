// Send Changed Lines, Verify Relay and the record of each pass, against the relay simulator (or
// a relay the test answers itself) over a pseudo-terminal, paced at 2400 baud.

#include "link/linkdefaults.h"
#include "link/transferrecord.h"
#include "link/transfertools.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

// The twelve settings lines a newly started simulator holds, in the order a full send uses, each
// ending in CR LF and without the version line. The scripted relay's reply differs from it in the
// OV line (141, 131, 1).
const QByteArray kShipped = "OV = 1, 140, 130, 0\r\nUV = 1, 100, 110, 0\r\nOF = 1, 610, 605, 0\r\n"
                            "UF1 = 1, 590, 595, 0\r\nUF2 = 1, 580, 585, 0\r\n"
                            "OC = 1, 100, 90, 10, 17, 0\r\nPHBAL = 0, 10, 5, 1\r\n"
                            "REVPWR = 0, 100, 50, 0\r\nREACTI = 0, 20, 15, 0\r\n"
                            "SYNC = 0, 1, 1, 2, 1, 1, 2\r\nDBUS = 0, 10\r\nCFG = 1, 5, 1\r\n";

// A session with its transfer tools; the data folder is the started window's own.
struct ToolSession : SimulatedSession {
    using SimulatedSession::SimulatedSession;
    // Initialized after the base class, so the logon has already finished on rig.link when the
    // tools are built on it.
    TransferTools tools{rig.link, rig.host};

    void edit(const char* field, const char* text) {
        rig.host.record().setFieldText(QString::fromLatin1(field), QString::fromLatin1(text));
    }
    [[nodiscard]] QString data(const QString& relative) const {
        return QDir(rig.host.started().dataFolder()).filePath(relative);
    }
    [[nodiscard]] QStringList records() const {
        QFile file(data("transfers.log"));
        // A log that does not exist reads as no records, which is what the test of a send without
        // differences relies on.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    [[nodiscard]] QStringList asFoundCopies() const {
        // Sorted by name, so asFound(0) is the first pass only as long as the file names sort in
        // the order of the passes.
        return QDir(data("as-found")).entryList(QDir::Files, QDir::Name);
    }
    [[nodiscard]] QByteArray asFound(int n) const {
        QFile file(data("as-found/") + asFoundCopies().value(n));
        // The marker keeps a copy that is absent or unreadable apart from one that is empty. An
        // index past the end gives an empty name and ends here too.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The lines the relay received after the logon (GETOPTIONS, code, RMTDMPEN=0, S).
    [[nodiscard]] QStringList afterLogon() const { return relay.receivedTexts().mid(4); }
};

// SHA-256 of what the relay received, worked out here from its transcript.
QString checksumOf(const QStringList& received) {
    // Joined without a separator because the received texts still carry their CR LF; the digest is
    // over the bytes as they came over the wire.
    return QString::fromLatin1(
        QCryptographicHash::hash(received.join(QString()).toLatin1(), QCryptographicHash::Sha256)
            .toHex());
}

TEST(SendChangedLines, oneEditedValueIsOneLineOnTheWireThenVerified) {
    ToolSession s;
    ASSERT_TRUE(s.ready());
    s.edit("txtUVTripLevel", "95");
    s.tools.sendChangedLines();

    EXPECT_EQ(s.rig.host.titles(),
              (QStringList{QStringLiteral("Transmit Confirmed"), QStringLiteral("Verify Relay")}));
    EXPECT_EQ(s.rig.host.messages.at(1).text, QStringLiteral("Relay matches the editor"));
    // Six lines: four of the logon, the changed UV line and the "S" with which the verify reads
    // the relay again.
    ASSERT_TRUE(s.relay.waitForReceived(6));
    EXPECT_EQ(s.afterLogon(), (QStringList{"UV = 1, 95, 110, 0\r\n", "S\r\n"}));
    EXPECT_EQ(s.rig.host.field("txtUVTripLevel"), QStringLiteral("95"));

    // What the relay held before the send, byte for byte, as a settings file of the build.
    ASSERT_EQ(s.asFoundCopies().size(), 1);
    EXPECT_EQ(s.asFound(0), kShipped);

    const QStringList records = s.records();
    ASSERT_EQ(records.size(), 1);
    // The checksum covers the UV line alone: the verify's "S" is a request and not part of what
    // was sent as settings. The text before the first separator is not compared.
    EXPECT_TRUE(records[0].contains(
        QStringLiteral(" | Tlntoc32 | port 1 (") + s.relay.device() +
        QStringLiteral(") | Send Changed Lines | sent UV | confirmed UV | verify: Relay matches "
                       "the editor | sha256 ") +
        checksumOf({s.afterLogon().at(0)})))
        << records[0].toStdString();
    // The programming code goes over the wire during the logon, but the log must not contain it.
    EXPECT_FALSE(records[0].contains(QString::fromLatin1(kDefaultProgrammingCode)));
}

TEST(SendChangedLines, noDifferenceSendsNothing) {
    ToolSession s;
    ASSERT_TRUE(s.ready());
    s.tools.sendChangedLines();
    // The user still gets a box, under the name of the command, so an empty pass does not look
    // like a dead menu item.
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Send Changed Lines")});
    ASSERT_TRUE(allSentArrived(s.rig.link, s.relay)); // a line sent would be there before it
    EXPECT_EQ(s.afterLogon(), QStringList{});
    EXPECT_TRUE(s.asFoundCopies().isEmpty());
    EXPECT_TRUE(s.records().isEmpty());
}

TEST(SendChangedLines, aRefusedLineBringsTheRelaysCorrectionAndTheVerifyNamesIt) {
    ToolSession s;
    ASSERT_TRUE(s.ready());
    s.edit("txtUVTripLevel", "120"); // above the reset level: the relay keeps its own pair
    s.tools.sendChangedLines();

    // A refused line does not stop the pass, so "Transmit Confirmed" still follows the error. It
    // says the pass is over, and the verify after it names what did not take.
    EXPECT_EQ(s.rig.host.titles(),
              (QStringList{QStringLiteral("Transmitt Error"), QStringLiteral("Transmit Confirmed"),
                           QStringLiteral("Verify Relay")}));
    EXPECT_EQ(s.rig.host.messages.at(0).text,
              QStringLiteral("There was an error transmitting the\r\ncommand: UV = 1, 120, 110, 0"
                             "\r\nError: \rBAD TRIP-RESET COMBINATION\rUV = 1, 100, 110, 0\r"));
    EXPECT_EQ(s.rig.host.field("txtUVTripLevel"), QStringLiteral("100")); // the correction
    // The field has already gone back to 100, yet the difference shows 120: the verify compares
    // the relay with the value that was sent, not with the corrected field. Otherwise the refusal
    // would read as a match.
    EXPECT_EQ(s.rig.host.messages.at(2).text,
              QStringLiteral("The relay differs from the editor (editor | relay):\r\n"
                             "   Under Voltage Trip Level: 120 V | 100 V"));
    ASSERT_EQ(s.records().size(), 1);
    EXPECT_TRUE(s.records()[0].contains(
        QStringLiteral("| sent UV | confirmed none | verify: 1 difference: Under Voltage Trip "
                       "Level | sha256 ")));
}

TEST(SendToRelay, eachPassLeavesACopyOfWhatTheRelayHeldAndOneRecordLine) {
    ToolSession s;
    ASSERT_TRUE(s.ready());
    s.edit("txtUVTripLevel", "95");
    s.tools.sendToRelay();
    // Sixteen is the four logon lines plus twelve settings lines; the second pass brings the total
    // to 28.
    ASSERT_TRUE(s.relay.waitForReceived(16));
    const QStringList first = s.afterLogon();
    s.edit("txtOVTripLevel", "150");
    s.tools.sendToRelay();
    ASSERT_TRUE(s.relay.waitForReceived(28));
    const QStringList second = s.afterLogon().mid(12);
    // Exactly twelve lines, so no "S" was sent between the passes. The second copy has to be built
    // from what the link already knows of the relay, including the lines confirmed in the first
    // pass.
    EXPECT_EQ(second.size(), 12);

    // The second copy holds what the first pass left on the relay.
    ASSERT_EQ(s.asFoundCopies().size(), 2);
    EXPECT_EQ(s.asFound(0), kShipped);
    // The OV line still reads 140 here although the editor held 150 when the second pass began:
    // the copy shows the relay's side, not the editor's.
    EXPECT_EQ(s.asFound(1), QByteArray(kShipped).replace("UV = 1, 100,", "UV = 1, 95,"));
    // Each named after the port and its device ("/dev/pts/7" as "pts-7").
    const QString portAndDevice =
        QStringLiteral("_port1_") + s.relay.device().mid(5).replace(u'/', u'-') + ".TOC";
    for (const QString& copy : s.asFoundCopies())
        EXPECT_TRUE(copy.endsWith(portAndDevice)) << copy.toStdString();

    const QStringList records = s.records();
    ASSERT_EQ(records.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // A full send does not read the relay back, hence "verify: not run". Each checksum is
        // taken over its own pass, so a record that mixed up the passes would fail.
        EXPECT_TRUE(records[i].contains(
            QStringLiteral("| Send To Relay | sent OV UV OF UF1 UF2 OC PHBAL REVPWR REACTI SYNC "
                           "DBUS CFG | confirmed OV UV OF UF1 UF2 OC PHBAL REVPWR REACTI SYNC "
                           "DBUS CFG | verify: not run | sha256 ") +
            checksumOf(i == 0 ? first : second)))
            << records[i].toStdString();
        EXPECT_FALSE(records[i].contains(QString::fromLatin1(kDefaultProgrammingCode)));
    }
}

TEST(SendChangedLines, withNothingReceivedItReadsTheRelayFirstAndSendsTheEditorsChange) {
    // This relay never confirms the programming code, so the logon reads no settings; it has
    // none of the optional elements, and keeps what it echoes.
    QList<QByteArray> held = kShipped.split('\n').mid(0, 12);
    // The lines are captured by reference, so a value sent to this relay shows up in its next
    // answer to "S", which the final verify depends on.
    ScriptedRelay relay([&held](const QByteArray& line) -> QByteArray {
        if (line == "GETOPTIONS")
            return "\rOPTIONS = 0\r";
        // The held lines keep their CR, as only the LF was split away; joining them with LF
        // restores the CR LF between them, and the LF before "V" completes the last one.
        if (line == "S")
            return held.join('\n') + "\nV = KX7TLN 4.10\r";
        // The programming code ends up here and gets no answer, which is what stops the logon
        // before it reads any settings.
        if (!line.contains('='))
            return {};
        // Matched up to and including the equals sign, so "UV =" replaces the UV line and "UF1 ="
        // cannot touch UF2.
        for (QByteArray& h : held)
            if (h.startsWith(line.left(line.indexOf('=') + 1)))
                h = line + '\r';
        return line + '\r';
    });
    LinkRig rig;
    rig.open(relay.device());
    ASSERT_FALSE(rig.link.relaySettingsReceived());
    TransferTools tools(rig.link, rig.host);
    // Edited before anything has been read. The read that sendChangedLines has to make first must
    // use the relay's 100 for comparison without putting it over this 95.
    rig.host.record().setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("95"));
    tools.sendChangedLines();

    EXPECT_EQ(rig.host.titles(),
              (QStringList{QStringLiteral("Transmit Confirmed"), QStringLiteral("Verify Relay")}));
    EXPECT_EQ(rig.host.messages.at(1).text, QStringLiteral("Relay matches the editor"));
    // After GETOPTIONS and the unanswered code come the read for comparison, the one changed line
    // and the verify's read.
    EXPECT_EQ(relay.lines().mid(2), (QStringList{"S", "UV = 1, 95, 110, 0", "S"}));
    EXPECT_EQ(rig.host.field("txtUVTripLevel"), QStringLiteral("95"));
}

// A relay whose settings change between reads, as if set at its front panel.
ScriptedRelay::Responder changingRelay(int& reads) {
    auto logon = loggingOnRelay({});
    // The counter is held by reference and has to outlive the relay; the logon responder is copied
    // in and needs no such care.
    return [logon, &reads](const QByteArray& line) -> QByteArray {
        if (line != "S")
            return logon(line);
        // The first read, made by the logon, gives 100; the second and later ones give 95.
        const QByteArray uv = ++reads == 1 ? "UV = 1, 100, 110, 0" : "UV = 1, 95, 110, 0";
        return QByteArray(kScriptedSettingsReply).replace("UV = 1, 100, 110, 0", uv);
    };
}

TEST(VerifyRelay, anOutOfBandChangeIsNamedAndTheEditorKeepsItsValues) {
    int reads = 0;
    ScriptedSession s(changingRelay(reads));
    ASSERT_TRUE(s.ready());
    TransferTools tools(s.rig.link, s.rig.host);
    tools.verifyRelay();
    // One read by the logon and one by the verify, so the comparison rests on a fresh reply and
    // not on the one already held.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(s.rig.host.titles(), QStringList{QStringLiteral("Verify Relay")});
    EXPECT_EQ(s.rig.host.messages.at(0).text,
              QStringLiteral("The relay differs from the editor (editor | relay):\r\n"
                             "   Under Voltage Trip Level: 100 V | 95 V"));
    EXPECT_EQ(s.rig.host.field("txtUVTripLevel"), QStringLiteral("100"));

    QFile record(QDir(s.rig.host.started().dataFolder()).filePath("transfers.log"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(record.readAll());
    // Nothing was sent, so the record has "none" twice and a dash in place of a checksum. The
    // newline in the expected text also shows that the record line is complete.
    EXPECT_TRUE(line.endsWith(QStringLiteral("| Verify Relay | sent none | confirmed none | "
                                             "verify: 1 difference: Under Voltage Trip Level | "
                                             "sha256 -\n")))
        << line.toStdString();
}

TEST(VerifyRelay, aLinkPlantedAtTheRecordIsNotFollowedAndTheUserIsTold) {
    ToolSession s;
    ASSERT_TRUE(s.ready());
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("not-the-record");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("theirs\n");
    file.close();
    // The data folder must exist before a link can be created in it.
    ASSERT_TRUE(QDir().mkpath(s.data(".")));
    ASSERT_TRUE(QFile::link(target, s.data("transfers.log")));

    s.tools.verifyRelay();
    // The result of the verify is shown first and is not lost because the record fails; the
    // failure comes as a second box.
    ASSERT_EQ(s.rig.host.titles(),
              (QStringList{QStringLiteral("Verify Relay"), QStringLiteral("Transfer Record")}));
    EXPECT_EQ(s.rig.host.messages.at(1).text,
              QStringLiteral("The transfer could not be recorded:\r\n") + s.data("transfers.log") +
                  QStringLiteral(" could not be written: it is a symbolic link"));
    // The file behind the link must hold its own text and nothing more, which rules out both
    // appending and truncating through the link.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "theirs\n");
}

} // namespace
