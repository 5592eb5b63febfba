/*
 * Checks how a SQLite library is created, upgraded, refused and left behind by a full disk, and
 * how transfer lines and as-found file names are parsed. Raw SQL on a separate connection first
 * brings a database into the wanted state, then a SqliteStore opens the same path. Results are
 * read through the store, by a raw row count or from a hash of the file, so a test can tell what
 * the store reports from what is on disk. The full-disk test needs the right to mount a file
 * system and is skipped without it.
 */
#include "library/journal.h"
#include "library/libraryimport.h"
#include "library/librarysql.h"
#include "library/sqlitestore.h"
#include "libraryfixture.h"
#include "link/transferrecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace kx7;
using namespace kx7::library;
using namespace kx7::library::testing;

namespace {

const QString kComm1 = QStringLiteral("Comm 1 (/dev/ttyUSB0)");

// Runs statements on a database through a connection of its own, as an older program would.
bool runRaw(const QString& path, const QStringList& statements) {
    // Connection names are global to the process, so each call takes a new one and cannot replace
    // a connection still in use.
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        // Handle and queries must be gone before removeDatabase() below, hence the inner block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& statement : statements) {
            QSqlQuery q(db);
            // After the first failure the && skips the remaining statements. There is no
            // transaction here, so what ran before stays applied.
            ok = ok && q.exec(statement);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A database as a program of schema `version` left it.
bool makeSchema(const QString& path, int version) {
    QStringList statements;
    // Step v leads from schema v to v + 1: version 1 takes step 0 alone, version 3 takes steps 0,
    // 1 and 2.
    for (int v = 0; v < version; ++v)
        statements << migrationStep(sqliteDialect(), v);
    // An UPDATE changes only rows that exist, so this relies on the steps having made the table
    // and its row.
    statements << QStringLiteral("UPDATE schema_version SET version = %1").arg(version);
    return runRaw(path, statements);
}

// Gives an empty array when the path cannot be read as a file, as with a folder. Two such results
// compare equal, so the hash says nothing in that case.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST(OpenLibrary, aNewDatabaseGetsTheCurrentSchemaInWalMode) {
    QTemporaryDir dir;
    // The folders deep/er do not exist yet, so open() has to make them.
    const QString path = dir.filePath(QStringLiteral("deep/er/library.sqlite"));
    SqliteStore store;
    const OpenResult opened = store.open(path);
    ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    EXPECT_EQ(store.schemaVersion(), kSchemaVersion);
    EXPECT_EQ(store.integrityCheck(), "ok");
    // WAL mode is kept in the database file itself, so a second connection that sets nothing still
    // sees it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(QStringLiteral("PRAGMA journal_mode"), db);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "wal");
    }
    db.close();
    // Dropping the last handle lets removeDatabase() work without a warning about a connection in
    // use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
}

TEST(OpenLibrary, aDatabaseOfEveryEarlierSchemaOpensAndKeepsItsSnapshots) {
    // The current version is included: its database has nothing to upgrade and must open just the
    // same.
    for (int version = 1; version <= kSchemaVersion; ++version) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(makeSchema(path, version)) << version;
        {
            // The first open upgrades, then the snapshot is recorded. The block closes this store,
            // so the count below comes from the file through a second open. Data that was there
            // before an upgrade is the next test's subject.
            SqliteStore store;
            ASSERT_TRUE(store.open(path).ok) << version;
            ASSERT_TRUE(store.record(readOn(kComm1, defaultLines(TocVariant()))).ok);
        }
        SqliteStore store;
        const OpenResult opened = store.open(path);
        ASSERT_TRUE(opened.ok) << version << opened.reason.toStdString();
        EXPECT_EQ(store.schemaVersion(), kSchemaVersion);
        EXPECT_EQ(store.snapshotCount(), 1);
    }
}

TEST(OpenLibrary, aFirstSchemaDatabaseWithItsDataIsBroughtUpToDateAndKeepsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    // As the first schema's program left it: a named relay with one read, written in its SQL.
    const QByteArray lines = defaultLines(TocVariant());
    // The same hash goes into both the contents row and the snapshot row; it is what links the
    // snapshot to its text.
    const QString sha = sha256Hex(lines);
    ASSERT_TRUE(makeSchema(path, 1));
    // The text goes in as a hex blob literal, so its CR LF ends need no quoting. Both tables start
    // empty, so the first relay and the first snapshot are expected under id 1, which the
    // snapshot's relay_id and the lookups below rely on.
    ASSERT_TRUE(runRaw(
        path, {QStringLiteral("INSERT INTO relays (name, site, serial, notes, build, options, "
                              "version_line, last_connection, created_utc, last_seen_utc) VALUES "
                              "('Unit 3', 'North', '', '', 'OC', '31', 'V 2.05', '%1', "
                              "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')")
                   .arg(kComm1),
               QStringLiteral("INSERT INTO contents (sha256, lines, size) VALUES ('%1', x'%2', %3)")
                   .arg(sha, QString::fromLatin1(lines.toHex()))
                   .arg(lines.size()),
               QStringLiteral("INSERT INTO snapshots (relay_id, kind, build, sha256, taken_utc, "
                              "last_seen_utc, os_user, host, program, program_version, connection, "
                              "path, transfer_id, outcome) VALUES (1, 'read', 'OC', '%1', "
                              "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 'alice', "
                              "'bench-1', 'Tlntoc32', '2.0.5', '%2', '', '', '')")
                   .arg(sha, kComm1)}));

    SqliteStore store;
    const OpenResult opened = store.open(path);
    ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    EXPECT_EQ(store.schemaVersion(), kSchemaVersion);
    EXPECT_EQ(store.integrityCheck(), "ok");
    const auto relay = store.relayNamed(QStringLiteral("Unit 3"));
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->site, "North");
    const auto snapshot = store.snapshot(1);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->lines, lines);
    // The team library's ids are given to what was there, which is not yet shared.
    EXPECT_EQ(snapshot->uuid.size(), 32);
    EXPECT_EQ(relay->uuid.size(), 32);
    EXPECT_FALSE(snapshot->shared.isValid());
    EXPECT_EQ(store.unsharedCount(), 1);
    EXPECT_EQ(store.snapshotWithPath({}, sha), 1);
    // What the second schema adds works on the old data: a transfer line tied to the relay.
    const auto line = parseTransferLine(
        "2026-01-02T10:00:00+01:00 | Tlntoc32 | port 1 (/dev/ttyUSB0) | Send To Relay | sent OV "
        "| confirmed OV | verify: not run | sha256 -");
    ASSERT_TRUE(line);
    QString error;
    // Importing the same line twice must be harmless: the second call reports it as already there
    // and the count stays at 1.
    EXPECT_EQ(store.importTransfer(*line, &error), Imported::New) << error.toStdString();
    EXPECT_EQ(store.importTransfer(*line, &error), Imported::AlreadyThere);
    EXPECT_EQ(store.transferCount(), 1);
    // The line names a port and a device but no relay. The relay inserted above was last on Comm 1
    // (/dev/ttyUSB0), and the transfer must carry its id.
    EXPECT_EQ(rowCount(path, QStringLiteral("transfers WHERE relay_id = 1")), 1);
}

TEST(TransferLines, aRecordLineIsTakenApartAndAnythingElseIsNot) {
    // The line is written by transferRecordLine() and parsed back, so a change of the format on
    // one side alone fails here.
    TransferRecord record{
        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc()),
        QStringLiteral("Kx7tln32"),
        2,
        QStringLiteral("tcp://10.0.0.5:4001"),
        QStringLiteral("Send Changed Lines"),
        {QStringLiteral("UV = 1, 97, 110, 0"), QStringLiteral("OV = 1, 150, 130, 0")},
        {QStringLiteral("UV")},
        QStringLiteral("1 difference: a | b")};
    const QByteArray written = transferRecordLine(record).toUtf8();
    const auto line = parseTransferLine(written);
    ASSERT_TRUE(line) << written.toStdString();
    EXPECT_EQ(line->line, written);
    EXPECT_EQ(line->when, record.when);
    EXPECT_EQ(line->program, "Kx7tln32");
    EXPECT_EQ(line->port, 2);
    EXPECT_EQ(line->device, "tcp://10.0.0.5:4001");
    EXPECT_EQ(line->command, "Send Changed Lines");
    // Only the keys of the sent lines are kept, in the order sent and not sorted: UV before OV.
    EXPECT_EQ(line->sent, "UV OV");
    EXPECT_EQ(line->confirmed, "UV");
    EXPECT_EQ(line->verify, "1 difference: a | b"); // the separator inside the verify text
    EXPECT_EQ(line->sha256, sentLinesChecksum(record.sent));

    // Each entry breaks one thing: no text, no record, the checksum field cut off, another word
    // for the port, a date that cannot be read. The copies matter because replace() changes its
    // array in place. A replacement that finds nothing would leave a valid line and fail the
    // check.
    for (const QByteArray& other : {QByteArray(""), QByteArray("not a record"),
                                    written.left(written.lastIndexOf(" | sha256")),
                                    QByteArray(written).replace("port 2 (", "Comm 2 ("),
                                    QByteArray(written).replace("2026-03-04T", "yesterday ")})
        EXPECT_FALSE(parseTransferLine(other)) << other.toStdString();
}

TEST(AsFoundNames, aCopysNameGivesItsTimeAndConnection) {
    struct Case {
        const char* name;
        int port;
        const char* device;
    };
    // The second name shows that a trailing -2 is not part of the device and that a lower-case
    // extension is accepted. The third has no device, which gives an empty part and not a refusal.
    const Case cases[] = {
        {"2026-01-02_03-04-05_port1_ttyUSB0.TOC", 1, "ttyUSB0"},
        {"2026-01-02_03-04-05_port3_tcp-10.0.0.5-4001-2.tln", 3, "tcp-10.0.0.5-4001"},
        {"2026-01-02_03-04-05_port4.TOC", 4, ""},
    };
    // The name holds local time without a zone, while the parsed time is compared in UTC.
    const QDateTime local(QDate(2026, 1, 2), QTime(3, 4, 5));
    for (const Case& c : cases) {
        const auto name = parseAsFoundName(QString::fromLatin1(c.name));
        ASSERT_TRUE(name) << c.name;
        EXPECT_EQ(name->when, local.toUTC()) << c.name;
        EXPECT_EQ(name->port, c.port) << c.name;
        EXPECT_EQ(name->devicePart, QString::fromLatin1(c.device)) << c.name;
    }
    // Refused for lacking a time, for the extension and for month 13.
    for (const char* other :
         {"unit3.TOC", "2026-01-02_03-04-05_port1_ttyUSB0.txt", "2026-13-02_03-04-05_port1.TOC"})
        EXPECT_FALSE(parseAsFoundName(QString::fromLatin1(other))) << other;
}

TEST(OpenLibrary, aDatabaseTheToolCannotUseIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make;
        const char* reason;
    };
    // Each case prepares the path and names a piece of the reason the user must be shown.
    const std::vector<Case> cases = {
        {"corrupt bytes",
         [](const QString& path) {
             QFile file(path);
             // Starts with the text of SQLite's file signature, but a filler byte stands where its
             // closing NUL belongs.
             return file.open(QIODevice::WriteOnly) &&
                    file.write(QByteArray(8192, '\x5a').prepend("SQLite format 3")) > 0;
         },
         "it is damaged or not a database"},
        {"read-only file",
         [](const QString& path) {
             // The schema is made first, while the file can still be written. Root may write in
             // spite of these bits, so under root the refusal cannot come from a failed write.
             return makeSchema(path, kSchemaVersion) &&
                    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
         },
         "the file is read-only."},
        {"folder in its place", [](const QString& path) { return QDir().mkpath(path); },
         "a folder stands in its place."},
        {"newer schema",
         [](const QString& path) {
             // The tables are those of the current schema; only the version number is one too
             // high.
             return makeSchema(path, kSchemaVersion) &&
                    runRaw(path, {QStringLiteral("UPDATE schema_version SET version = %1")
                                      .arg(kSchemaVersion + 1)});
         },
         "it was made by a newer version of this program"},
        {"another program's database",
         [](const QString& path) {
             // A valid SQLite file, so only the absence of the library's tables can give it away.
             return runRaw(path, {QStringLiteral("CREATE TABLE notes (text VARCHAR(10))")});
         },
         "it holds no settings library"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(c.make(path)) << c.what;
        const QByteArray before = fileHash(path);
        // Taken before the store is made, so journal or other files left beside the database by a
        // refused open show up as a difference.
        const QStringList entriesBefore =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

        SqliteStore store;
        const OpenResult opened = store.open(path);
        EXPECT_FALSE(opened.ok) << c.what;
        EXPECT_FALSE(store.isOpen()) << c.what;
        EXPECT_TRUE(opened.reason.startsWith(
            QStringLiteral("The settings library %1 cannot be used: ").arg(path)))
            << opened.reason.toStdString();
        EXPECT_TRUE(opened.reason.contains(QString::fromLatin1(c.reason)))
            << c.what << ": " << opened.reason.toStdString();
        // A refused store must also refuse to record. The hash and the listing are compared after
        // this attempt, so they cover it as well.
        EXPECT_FALSE(store.record(readOn(kComm1, defaultLines(TocVariant()))).ok) << c.what;
        EXPECT_EQ(fileHash(path), before) << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  entriesBefore)
            << c.what;
    }
}

// A tiny file system that fills up: only root may mount one, and CI runs as root.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The mount hides the temporary folder beneath it. GTEST_SKIP returns from here, so the
        // flag below stays false.
        if (::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=512k") != 0)
            GTEST_SKIP() << "no tiny tmpfs can be mounted here (needs root): " << strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        // Runs after a skipped SetUp() too, hence the flag. The test's stores are closed by now,
        // as open files would keep the mount busy, and m_dir removes its folder only afterwards.
        if (m_mounted)
            ::umount(m_dir.path().toLocal8Bit().constData());
    }

    QTemporaryDir m_dir;
    bool m_mounted = false;
};

TEST_F(FullDisk, aRecordThatDoesNotFitFailsAndLeavesTheDatabaseSound) {
    const QString path = m_dir.filePath(QStringLiteral("library.sqlite"));
    int recorded = 0;
    RecordResult result;
    {
        SqliteStore store;
        const OpenResult opened = store.open(path);
        ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
        QByteArray lines = defaultLines(TocVariant());
        // Each snapshot new text of about 4 KiB, so the disk fills after a few dozen.
        for (int i = 0; i < 500; ++i) {
            // The letters repeat after 26 rounds, but the number at the end keeps each text
            // different: rounds 0 and 26 both use 'a'. Equal texts would take no new space. All
            // 500 would need about 2 MB, some four times the disk.
            SnapshotRecord read = readOn(kComm1, lines + QByteArray(4000, char('a' + i % 26)) +
                                                     QByteArray::number(i));
            result = store.record(read);
            if (!result.ok)
                break;
            ++recorded;
        }
    }
    ASSERT_FALSE(result.ok) << "the disk never filled";
    // The space may run out at different points of a record, so either opening is accepted, but
    // both must say that the disk is full.
    EXPECT_TRUE(result.error.startsWith("The snapshot was not recorded: ") ||
                result.error.startsWith("The settings library cannot be written: "))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains("full", Qt::CaseInsensitive)) << result.error.toStdString();
    EXPECT_GT(recorded, 0) << result.error.toStdString();

    // The disk is still full, so a refused open is accepted if it gives a reason. If it opens, the
    // count must equal the records reported as stored: none lost, and no trace of the failed one.
    SqliteStore again;
    const OpenResult reopened = again.open(path);
    if (reopened.ok) {
        EXPECT_EQ(again.integrityCheck(), "ok");
        EXPECT_EQ(again.snapshotCount(), recorded);
    } else {
        EXPECT_FALSE(reopened.reason.isEmpty());
    }
}

} // namespace
