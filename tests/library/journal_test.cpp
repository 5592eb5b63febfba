/*
 * Checks how differences between a relay's settings snapshots become journal rows, and how those
 * rows are worded and attributed. The first cases call the comparison and text functions directly,
 * mostly on default settings with one line replaced. The JournalStore cases record snapshots into
 * a store and read the journal, history and diffs back. The order and time of recording matter
 * there, because a new snapshot is compared with the relay's latest settings. They run against
 * both SQLite and Postgres.
 */
#include "library/journal.h"
#include "library/sqlitestore.h"
#include "librarytest.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::library;
using namespace kx7::library::testing;

namespace {

const QString kComm1 = QStringLiteral("Comm 1 (/dev/ttyUSB0)");

TEST(Journal, aChangedFieldIsWordedInTheEditorsTerms) {
    struct Case {
        const Variant* variant;
        const char* line;
        const char* text;
    };
    // Each line repeats the build's defaults but for one value, so exactly one row must result.
    // Stored units can differ from shown ones: 615 in the OF line reads as 61.5 Hz, while 150 in
    // the OV line is 150 V. A value with no valid reading, such as 99999, is shown raw and marked.
    const std::vector<Case> cases = {
        {&TocVariant(), "OV = 1, 150, 130, 0", "Over Voltage Trip Level 140 V → 150 V"},
        {&TocVariant(), "OF = 1, 615, 605, 0", "Over Frequency Trip Level 61 Hz → 61.5 Hz"},
        {&TocVariant(), "PHBAL = 1, 10, 5, 1", "Phase Balance Function Enabled Disabled → Enabled"},
        {&TocVariant(), "CFG = 1, 1, 1", "Config CT Rating 5 Amp CT → 1 Amp CT"},
        {&TocVariant(), "OV = 1, 99999, 130, 0",
         "Over Voltage Trip Level 140 V → 99999 (not valid)"},
        {&NgfVariant(), "OV = 1, 150, 130, 0", "Over Voltage Trip Level 140 V → 150 V"},
    };
    for (const Case& c : cases) {
        const QByteArray before = defaultLines(*c.variant);
        const QByteArray after = withLine(before, QString::fromLatin1(c.line));
        const auto rows = journalChanges(c.variant->element5Keyword, before, after, true);
        ASSERT_EQ(rows.size(), 1u) << c.line;
        EXPECT_EQ(changeText(rows[0]), QString::fromUtf8(c.text)) << c.line;
    }
}

TEST(Journal, snapshotsOfDifferentOrUnknownBuildsHaveNoJournal) {
    const QByteArray toc = defaultLines(TocVariant());
    // An unknown keyword gives an empty journal, while two builds that differ give no diff at all,
    // which a caller can tell from a diff with zero differences.
    EXPECT_TRUE(journalChanges(QStringLiteral("XYZ"), toc, toc, true).empty());
    EXPECT_FALSE(diffSnapshots(QStringLiteral("OC"), toc, QStringLiteral("NGF"),
                               defaultLines(NgfVariant())));
}

TEST(Journal, theSourceOfAChangeIsNamed) {
    ChangeRow outside;
    outside.outsideTool = true;
    ChangeRow transfer;
    transfer.transferId = QStringLiteral("17");
    EXPECT_EQ(changeSourceText(outside), "changed outside this tool");
    EXPECT_EQ(changeSourceText(transfer), "transfer 17");
    EXPECT_EQ(changeSourceText(ChangeRow{}), "");
}

TEST(Journal, linesHoldingASecretAreLeftOutAndTheRestKeptByteForByte) {
    // A line is blanked whole when a secret occurs in it, whatever the letter case: the CODE line
    // goes although the secret is just part of it. Its line ending stays, be it a CR LF pair or
    // the lone CR of the second call, so the lines after it keep their positions.
    const QByteArray lines =
        "\nOV = 1,140,130,0\r\nuzouvfz3cja\r\nUV = 1, 95\rX\n\nCODE Secret1\r\n";
    EXPECT_EQ(withoutSecrets(lines, {"UZOUVFZ3CJA", "secret1"}),
              QByteArray("\nOV = 1,140,130,0\r\n\r\nUV = 1, 95\rX\n\n\r\n"));
    EXPECT_EQ(withoutSecrets("\rOV = 1\rUZOUVFZ3CJA\rUV = 2\r", {"uzouvfz3cja"}),
              QByteArray("\rOV = 1\r\rUV = 2\r"));
    EXPECT_EQ(withoutSecrets(lines, {}), lines);
}

class JournalStore : public LibraryFile {
protected:
    // Hides the base class's record to vary just the OV line of the base settings on one
    // connection, so successive calls land on the same relay.
    RecordResult record(SnapshotKind kind, const QString& ovLine, const QString& transfer = {}) {
        SnapshotRecord snapshot = readOn(kComm1, withLine(m_base, ovLine));
        snapshot.kind = kind;
        snapshot.transferId = transfer;
        return LibraryFile::record(snapshot);
    }
};

// The trip level runs 140 read, 140 as found, 150 as left, 160 read. The as-found copy equals the
// read before it and adds no row. The step to 150 carries transfer 7; the step to 160 has no
// transfer behind it and counts as made outside. The journal lists the newest first.
TEST_P(JournalStore, aTransfersChangeIsItsOwnAndAReadsChangeCameFromOutside) {
    record(SnapshotKind::Read, QStringLiteral("OV = 1, 140, 130, 0"));
    record(SnapshotKind::AsFound, QStringLiteral("OV = 1, 140, 130, 0"), QStringLiteral("7"));
    const RecordResult left =
        record(SnapshotKind::AsLeft, QStringLiteral("OV = 1, 150, 130, 0"), QStringLiteral("7"));
    const RecordResult read = record(SnapshotKind::Read, QStringLiteral("OV = 1, 160, 130, 0"));

    const auto journal = m_store.changes(left.relayId);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(changeText(journal[0]), "Over Voltage Trip Level 150 V → 160 V");
    EXPECT_EQ(changeSourceText(journal[0]), "changed outside this tool");
    EXPECT_EQ(journal[0].snapshotId, read.snapshotId);
    EXPECT_EQ(changeText(journal[1]), "Over Voltage Trip Level 140 V → 150 V");
    EXPECT_EQ(changeSourceText(journal[1]), "transfer 7");
    EXPECT_EQ(journal[1].user, "alice");
    EXPECT_EQ(journal[1].program, "Tlntoc32");

    const auto relays = m_store.relays();
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_EQ(relays[0].changeCount, 2);
    EXPECT_EQ(relays[0].lastChange, journal[0].when);
}

TEST_P(JournalStore, anOlderCopyRecordedLaterTakesItsPlaceWithoutFalseChanges) {
    // An imported as-found copy from last year arrives after today's reads.
    const RecordResult before = record(SnapshotKind::Read, QStringLiteral("OV = 1, 150, 130, 0"));
    const QDateTime seen = m_store.relay(before.relayId)->lastSeen;
    SnapshotRecord old = readOn(kComm1, withLine(m_base, QStringLiteral("OV = 1, 120, 130, 0")));
    old.kind = SnapshotKind::AsFound;
    old.when = QDateTime::currentDateTimeUtc().addYears(-1);
    const RecordResult imported = LibraryFile::record(old);
    ASSERT_TRUE(imported.stored);
    // The step between 150 and the older 120 is not journalled, and the copy's year-old time does
    // not move the relay's last-seen time back.
    EXPECT_TRUE(m_store.changes(before.relayId).empty());
    EXPECT_EQ(m_store.relay(before.relayId)->lastSeen, seen);

    // The next read is compared with the relay's latest settings, not with the old copy.
    const RecordResult after = record(SnapshotKind::Read, QStringLiteral("OV = 1, 160, 130, 0"));
    const auto journal = m_store.changes(after.relayId);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(changeText(journal[0]), "Over Voltage Trip Level 150 V → 160 V");
    const auto history = m_store.history(after.relayId);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.back().id, imported.snapshotId) << "newest first, by time";
}

TEST_P(JournalStore, aFieldsHistoryHoldsOnlyThatField) {
    record(SnapshotKind::Read, QStringLiteral("OV = 1, 140, 130, 0"));
    // This read changes two fields at once, the enabled flag and the trip level, so its snapshot
    // has two changes while the level's own history gains one.
    const RecordResult both = record(SnapshotKind::Read, QStringLiteral("OV = 0, 150, 130, 0"));
    record(SnapshotKind::Read, QStringLiteral("OV = 0, 140, 130, 0"));

    const auto level = m_store.changes(both.relayId, QStringLiteral("txtOVTripLevel"));
    ASSERT_EQ(level.size(), 2u);
    EXPECT_EQ(changeText(level[0]), "Over Voltage Trip Level 150 V → 140 V");
    EXPECT_EQ(changeText(level[1]), "Over Voltage Trip Level 140 V → 150 V");
    EXPECT_EQ(m_store.snapshotChanges(both.snapshotId).size(), 2u);
}

TEST_P(JournalStore, twoStoredSnapshotsDiffFieldByField) {
    const RecordResult a = record(SnapshotKind::Read, QStringLiteral("OV = 1, 140, 130, 0"));
    const RecordResult b = record(SnapshotKind::Read, QStringLiteral("OV = 1, 150, 130, 0"));
    const auto first = m_store.snapshot(a.snapshotId);
    const auto second = m_store.snapshot(b.snapshotId);
    ASSERT_TRUE(first && second);
    const auto diff = diffSnapshots(first->build, first->lines, second->build, second->lines);
    ASSERT_TRUE(diff);
    ASSERT_EQ(diff->differenceCount(), 1);
    EXPECT_EQ(comparedFieldText(*diff->differences()[0]), "Over Voltage Trip Level: 140 V | 150 V");
}

INSTANTIATE_TEST_SUITE_P(Backends, JournalStore,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
