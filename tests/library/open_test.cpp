#include "library/librarysql.h"
#include "library/sqlitestore.h"
#include "libraryfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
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
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& statement : statements) {
            QSqlQuery q(db);
            ok = ok && q.exec(statement);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A database as a program of schema `version` left it.
bool makeSchema(const QString& path, int version) {
    QStringList statements;
    for (int v = 0; v < version; ++v)
        statements << migrationStep(sqliteDialect(), v);
    statements << QStringLiteral("UPDATE schema_version SET version = %1").arg(version);
    return runRaw(path, statements);
}

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST(OpenLibrary, aNewDatabaseGetsTheCurrentSchemaInWalMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep/er/library.sqlite"));
    SqliteStore store;
    const OpenResult opened = store.open(path);
    ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    EXPECT_EQ(store.schemaVersion(), kSchemaVersion);
    EXPECT_EQ(store.integrityCheck(), "ok");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(QStringLiteral("PRAGMA journal_mode"), db);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "wal");
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
}

TEST(OpenLibrary, aDatabaseOfEveryEarlierSchemaOpensAndKeepsItsSnapshots) {
    for (int version = 1; version <= kSchemaVersion; ++version) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(makeSchema(path, version)) << version;
        {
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

TEST(OpenLibrary, aDatabaseTheToolCannotUseIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"corrupt bytes",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) &&
                    file.write(QByteArray(8192, '\x5a').prepend("SQLite format 3")) > 0;
         },
         "it is damaged or not a database"},
        {"read-only file",
         [](const QString& path) {
             return makeSchema(path, kSchemaVersion) &&
                    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
         },
         "the file is read-only."},
        {"folder in its place", [](const QString& path) { return QDir().mkpath(path); },
         "a folder stands in its place."},
        {"newer schema",
         [](const QString& path) {
             return makeSchema(path, kSchemaVersion) &&
                    runRaw(path, {QStringLiteral("UPDATE schema_version SET version = %1")
                                      .arg(kSchemaVersion + 1)});
         },
         "it was made by a newer version of this program"},
        {"another program's database",
         [](const QString& path) {
             return runRaw(path, {QStringLiteral("CREATE TABLE notes (text VARCHAR(10))")});
         },
         "it holds no settings library"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(c.make(path)) << c.what;
        const QByteArray before = fileHash(path);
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
        if (::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=512k") != 0)
            GTEST_SKIP() << "no tiny tmpfs can be mounted here (needs root): " << strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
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
            SnapshotRecord read = readOn(kComm1, lines + QByteArray(4000, char('a' + i % 26)) +
                                                     QByteArray::number(i));
            result = store.record(read);
            if (!result.ok)
                break;
            ++recorded;
        }
    }
    ASSERT_FALSE(result.ok) << "the disk never filled";
    EXPECT_TRUE(result.error.startsWith("The snapshot was not recorded: ") ||
                result.error.startsWith("The settings library cannot be written: "))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains("full", Qt::CaseInsensitive)) << result.error.toStdString();
    EXPECT_GT(recorded, 0) << result.error.toStdString();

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
