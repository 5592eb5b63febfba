// The team library against a real PostgreSQL server: two computers' libraries syncing through
// one server database.

#include "library/sqlitestore.h"
#include "library/teamsync.h"
#include "libraryfixture.h"
#include "teamserver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kx7::library {

std::ostream& operator<<(std::ostream& out, const SyncResult& r) {
    return out << "server " << r.server.toStdString() << ", fault " << int(r.fault) << ", "
               << r.message.toStdString() << ", pushed " << r.pushed << ", pulled " << r.pulled
               << ", unshared " << r.unshared;
}

namespace testing {
namespace {

// One computer: its own library file.
struct Laptop {
    explicit Laptop(const QString& host) : host(host) {
        EXPECT_TRUE(dir.isValid());
        const OpenResult opened = store.open(dir.filePath(QStringLiteral("library.sqlite")));
        EXPECT_TRUE(opened.ok) << opened.reason.toStdString();
    }
    RecordResult read(const QString& relay, const QString& line,
                      const QDateTime& when = QDateTime::currentDateTimeUtc()) {
        SnapshotRecord snapshot = readOn(QStringLiteral("Comm 1 (/dev/ttyUSB0)"),
                                         withLine(defaultLines(TocVariant()), line));
        snapshot.when = when;
        snapshot.relayName = relay;
        snapshot.origin.host = host;
        const RecordResult result = store.record(snapshot);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    }
    SyncResult sync(const QString& url, const SyncOptions& options = {}) {
        return syncLibrary(store, url, options);
    }
    QString host;
    QTemporaryDir dir;
    SqliteStore store;
};

class TeamSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().isRunning()) << server().error().toStdString();
        m_url = server().freshDatabase();
        ASSERT_FALSE(m_url.isEmpty()) << server().error().toStdString();
    }
    QString m_url;
};

TEST_F(TeamSync, twoLaptopsSeeEachOthersSnapshotsAfterASync) {
    Laptop a(QStringLiteral("laptop-a"));
    Laptop b(QStringLiteral("laptop-b"));
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-60);
    a.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 140, 130, 0"), t0);
    b.read(QStringLiteral("Unit 3"), QStringLiteral("OV = 1, 150, 130, 0"), t0.addSecs(10));
    b.read(QStringLiteral("Unit 5"), QStringLiteral("OV = 1, 160, 130, 0"), t0.addSecs(20));
    EXPECT_EQ(a.store.unsharedCount(), 1);

    const SyncResult first = a.sync(m_url);
    ASSERT_TRUE(first.ok()) << first;
    EXPECT_EQ(first.pushed, 1);
    EXPECT_EQ(first.unshared, 0);
    const SyncResult second = b.sync(m_url);
    ASSERT_TRUE(second.ok()) << second;
    EXPECT_EQ(second.pushed, 2);
    EXPECT_EQ(second.pulled, 1); // a's read of Unit 3
    const SyncResult third = a.sync(m_url);
    ASSERT_TRUE(third.ok()) << third;
    EXPECT_EQ(third.pushed, 0);
    EXPECT_EQ(third.pulled, 2);
    EXPECT_EQ(third.relaysPulled, 1); // Unit 5

    for (Laptop* laptop : {&a, &b}) {
        SCOPED_TRACE(laptop->host.toStdString());
        const auto unit3 = laptop->store.relayNamed(QStringLiteral("Unit 3"));
        ASSERT_TRUE(unit3);
        const auto history = laptop->store.history(unit3->id);
        ASSERT_EQ(history.size(), 2u);
        // Both kept, in time order, each with who recorded it and where.
        EXPECT_EQ(history[0].origin.host, "laptop-b");
        EXPECT_EQ(history[1].origin.host, "laptop-a");
        const auto changes = laptop->store.changes(unit3->id);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changeText(changes[0]), "Over Voltage Trip Level 140 V \u2192 150 V");
        EXPECT_TRUE(laptop->store.relayNamed(QStringLiteral("Unit 5")));
        EXPECT_EQ(laptop->store.snapshotCount(), 3);
        EXPECT_EQ(laptop->store.unsharedCount(), 0);
    }
}

} // namespace
} // namespace testing
} // namespace kx7::library
