/*
 * Checks what recording a snapshot stores and which relay it is assigned to. Record is another
 * name for LibraryFile, so each parameterised test starts with an empty library in m_store and the
 * default settings in m_base, once per backend. Most tests record a text, change its lines, kind,
 * connection or identity, record again and compare the two results. The last test uses no store
 * and checks the default library path.
 */
#include "library/sqlitestore.h"
#include "librarytest.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::library;
using namespace kx7::library::testing;

namespace {

const QString kComm1 = QStringLiteral("Comm 1 (/dev/ttyUSB0)");

using Record = LibraryFile;

TEST_P(Record, aReadIdenticalToTheLatestIsNotStoredAgainButSeen) {
    SnapshotRecord read = readOn(kComm1, m_base);
    const RecordResult first = record(read);
    // Read before the second record, which may move this time on.
    const QDateTime firstSeen = m_store.snapshot(first.snapshotId)->lastSeen;
    const RecordResult again = record(read);

    EXPECT_TRUE(first.stored);
    EXPECT_FALSE(again.stored);
    EXPECT_EQ(again.snapshotId, first.snapshotId);
    EXPECT_EQ(again.relayId, first.relayId);
    EXPECT_EQ(m_store.snapshotCount(), 1);
    // Not strictly later: the same record with the same time is given twice.
    EXPECT_GE(m_store.snapshot(first.snapshotId)->lastSeen, firstSeen);

    // An as-left set is a transfer's own record: kept even when the text is the same.
    read.kind = SnapshotKind::AsLeft;
    EXPECT_TRUE(record(read).stored);
    EXPECT_EQ(m_store.snapshotCount(), 2);
}

TEST_P(Record, identicalTextIsStoredOnceAcrossRelaysAndSnapshots) {
    record(readOn(kComm1, m_base));
    record(readOn(QStringLiteral("Comm 2 (/dev/ttyUSB1)"), m_base));
    record(readOn(kComm1, withLine(m_base, QStringLiteral("OV = 1, 150, 130, 0"))));
    // Equal to the first text but not to the latest one on Comm 1, so it counts as a new snapshot.
    // That makes four snapshots over two distinct texts.
    record(readOn(kComm1, m_base));

    EXPECT_EQ(m_store.snapshotCount(), 4);
    EXPECT_EQ(tableRows(QStringLiteral("contents")), 2);
}

TEST_P(Record, theLinesComeBackByteForByteWithoutTheProgrammingCode) {
    SnapshotRecord read = readOn(kComm1, "\nOV = 1,140,130,0\r\nUZOUVFZ3CJA\r\n\nCFG = 1, 1, 1\r");
    ASSERT_EQ(read.lines.count("UZOUVFZ3CJA"), 1);
    // Given in capitals while the text has small letters, so the match must ignore case.
    read.secrets = {"MYCODE"};
    read.lines += "mycode\r\n";
    const RecordResult result = record(read);
    const auto stored = m_store.snapshot(result.snapshotId);
    ASSERT_TRUE(stored);
    // Only the code words go; their line ends stay. The first leaves a bare CR LF after the OV
    // line, although it is not in the secrets. The second leaves its CR LF behind the CR of the
    // CFG line, hence the CR CR LF at the end.
    EXPECT_EQ(stored->lines, QByteArray("\nOV = 1,140,130,0\r\n\r\n\nCFG = 1, 1, 1\r\r\n"));
    EXPECT_EQ(stored->kind, SnapshotKind::Read);
    EXPECT_EQ(stored->origin.user, "alice");
    EXPECT_EQ(stored->connection, kComm1);
}

TEST_P(Record, aDifferentRelayOnAConnectionGetsANewUnnamedRelay) {
    struct Case {
        const char* what;
        RelayIdentity identity;
        bool sameRelay;
    };
    const RelayIdentity usual{QStringLiteral("OC"), QStringLiteral("31"), QStringLiteral("V 2.05")};
    const std::vector<Case> cases = {
        {"same relay", usual, true},
        {"other build", {QStringLiteral("NGF"), usual.options, usual.versionLine}, false},
        {"other options", {usual.build, QStringLiteral("7"), usual.versionLine}, false},
        {"other version", {usual.build, usual.options, QStringLiteral("V 2.06")}, false},
    };
    for (const Case& c : cases) {
        // Each case needs a library of its own, since an earlier case would change which relay the
        // connection leads to.
        const auto fresh = freshStore();
        ASSERT_TRUE(fresh);
        SqlStore& store = *fresh;
        const RecordResult first = store.record(readOn(kComm1, m_base));
        QString error;
        // Named so that the notice below can refer to it as Unit 3.
        ASSERT_TRUE(store.nameRelay(first.relayId, QStringLiteral("Unit 3"), &error));

        // The text differs as well; otherwise the case with the same relay would store nothing new
        // and its history would stay at 1.
        SnapshotRecord next =
            readOn(kComm1, withLine(m_base, QStringLiteral("OV = 1, 150, 130, 0")));
        next.identity = c.identity;
        const RecordResult second = store.record(next);
        ASSERT_TRUE(second.ok) << c.what;
        EXPECT_EQ(second.relayId == first.relayId, c.sameRelay) << c.what;
        EXPECT_EQ(second.newRelay, !c.sameRelay) << c.what;
        EXPECT_EQ(store.history(first.relayId).size(), c.sameRelay ? 2u : 1u) << c.what;
        if (c.sameRelay) {
            EXPECT_TRUE(second.notice.isEmpty());
            continue;
        }
        EXPECT_EQ(second.notice, "The relay on Comm 1 (/dev/ttyUSB0) reports a different build, "
                                 "options or version than Unit 3: recorded as unnamed relay on "
                                 "Comm 1 (/dev/ttyUSB0).")
            << c.what;
        EXPECT_EQ(store.relay(second.relayId)->displayName(),
                  "unnamed relay on Comm 1 (/dev/ttyUSB0)");
        // The new OV line belongs to the second relay and must not appear as a change of the
        // first.
        EXPECT_TRUE(store.changes(first.relayId).empty()) << c.what;
        // From now on the connection leads to the relay seen there last.
        EXPECT_EQ(store.record(next).relayId, second.relayId) << c.what;
    }
}

TEST_P(Record, aNamedRelayIsFoundByNameAndNamesStayUnique) {
    SnapshotRecord read = readOn(kComm1, m_base);
    read.relayName = QStringLiteral("Unit 3");
    const RecordResult unit3 = record(read);
    EXPECT_TRUE(unit3.newRelay);
    read.connection = QStringLiteral("tcp://10.0.0.5:4001");
    read.lines = withLine(m_base, QStringLiteral("OV = 1, 150, 130, 0"));
    // The name decides here, although the connection is new, and the relay's last connection moves
    // along with it.
    EXPECT_EQ(record(read).relayId, unit3.relayId);
    EXPECT_EQ(m_store.relay(unit3.relayId)->lastConnection, "tcp://10.0.0.5:4001");

    // Unit 3 has moved to the TCP connection, so this read without a name on Comm 1 has to get
    // another relay. Only then can the name clash below.
    const RecordResult other = record(readOn(kComm1, m_base));
    QString error;
    EXPECT_FALSE(m_store.nameRelay(other.relayId, QStringLiteral("Unit 3"), &error));
    EXPECT_EQ(error, "Another relay is already named \"Unit 3\".");
    EXPECT_TRUE(m_store.nameRelay(other.relayId, QStringLiteral("Unit 4"), &error));
    ASSERT_TRUE(m_store.setRelayDetails(
        other.relayId,
        {QStringLiteral("Plant A"), QStringLiteral("SN 42"), QStringLiteral("north hall")},
        &error));
    const auto unit4 = m_store.relayNamed(QStringLiteral("Unit 4"));
    ASSERT_TRUE(unit4);
    EXPECT_EQ(unit4->site, "Plant A");
    EXPECT_EQ(unit4->serial, "SN 42");
    EXPECT_EQ(unit4->notes, "north hall");
}

TEST_P(Record, aFileTiedToNoRelayIsKeptWithItsPath) {
    // With neither a connection nor a relay name there is nothing to tie the file to, so the relay
    // id is 0 and no relay is made.
    SnapshotRecord file = readOn({}, m_base);
    file.kind = SnapshotKind::File;
    file.identity = {QStringLiteral("OC"), {}, {}};
    file.path = QStringLiteral("/home/alice/unit3.TOC");
    const RecordResult result = record(file);
    EXPECT_EQ(result.relayId, 0);
    EXPECT_TRUE(m_store.relays().empty());
    const auto stored = m_store.snapshot(result.snapshotId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, SnapshotKind::File);
    EXPECT_EQ(stored->path, "/home/alice/unit3.TOC");
}

// A TEST_P added above runs on both backends without further wiring.
INSTANTIATE_TEST_SUITE_P(Backends, Record, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

TEST(LibraryPath, followsXdgDataHome) {
    // The environment is shared by the whole process, so the value is put back at the end. A null
    // array means the variable was not set, and it then stays unset.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(defaultLibraryPath(), "/srv/data/kx7/library.sqlite");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(defaultLibraryPath().endsWith("/.local/share/kx7/library.sqlite"));
    if (!saved.isNull())
        qputenv("XDG_DATA_HOME", saved);
}

} // namespace
