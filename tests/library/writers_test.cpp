/*
 * Runs a separate writer program against one SQLite file, then opens that file here to check what
 * was kept. One test lets eight writers finish side by side, the other kills a writer three times
 * over the same file. KX7_LIBRARY_WRITER must name the program, or both tests fail at once. The
 * store is opened only after the writers have ended, so its counts no longer move.
 */
#include "library/sqlitestore.h"
#include "libraryfixture.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace kx7;
using namespace kx7::library;
using namespace kx7::library::testing;

namespace {

QString writerProgram() {
    return qEnvironmentVariable("KX7_LIBRARY_WRITER");
}

// The start returns before the process runs, so callers wait on the result. If an ASSERT leaves a
// test early, the QProcess destructor kills a writer that still runs.
std::unique_ptr<QProcess> startWriter(const QString& path, int count, const QString& relay) {
    auto process = std::make_unique<QProcess>();
    process->start(writerProgram(), {path, QString::number(count), relay});
    return process;
}

TEST(LibraryWriters, eightProcessesRecordingAtOnceLoseNothing) {
    ASSERT_FALSE(writerProgram().isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    constexpr int kWriters = 8;
    constexpr int kEach = 25;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(startWriter(path, kEach, QStringLiteral("Unit %1").arg(w + 1)));
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(120000)) << "a writer did not end";
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
    }
    SqliteStore store;
    ASSERT_TRUE(store.open(path).ok);
    EXPECT_EQ(store.snapshotCount(), kWriters * kEach);
    const auto relays = store.relays();
    ASSERT_EQ(relays.size(), std::size_t(kWriters));
    for (const RelayRow& relay : relays) {
        EXPECT_EQ(store.history(relay.id).size(), std::size_t(kEach)) << relay.name.toStdString();
        // A relay's first snapshot has none before it to differ from, so 25 records make 24
        // changes.
        EXPECT_EQ(relay.changeCount, kEach - 1) << relay.name.toStdString();
    }
    EXPECT_EQ(store.integrityCheck(), "ok");
}

TEST(LibraryWriters, aWriterKilledMidRecordLeavesWholeSnapshotsOnly) {
    ASSERT_FALSE(writerProgram().isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    // Killed without warning at a point of its own pace, three times over the same file.
    int recorded = 0;
    for (int round = 0; round < 3; ++round) {
        auto writer = startWriter(path, 30000, QStringLiteral("Unit 1"));
        ASSERT_TRUE(writer->waitForStarted(30000));
        QDeadlineTimer deadline(120000);
        int seen = 0;
        // The rounds wait for 30, 37 and 44 reports, so the kills fall at different points of the
        // run.
        while (seen < 30 + 7 * round && !deadline.hasExpired() &&
               writer->state() == QProcess::Running) {
            writer->waitForReadyRead(1000);
            // A word split over two reads is not counted, so the sum can only fall short of what
            // was reported and stays usable as a lower bound.
            seen += int(writer->readAll().count("recorded"));
        }
        ASSERT_GE(seen, 30) << writer->readAllStandardError().toStdString();
        ::kill(pid_t(writer->processId()), SIGKILL);
        ASSERT_TRUE(writer->waitForFinished(30000));
        recorded += seen;
    }

    SqliteStore store;
    const OpenResult opened = store.open(path);
    ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    EXPECT_EQ(store.integrityCheck(), "ok");
    const qint64 count = store.snapshotCount();
    // A writer may have stored more after the last report read here, hence no exact count.
    EXPECT_GE(count, recorded);
    // Whole or none: every snapshot kept has its text, matching its checksum, and its journal.
    const auto relays = store.relays();
    ASSERT_EQ(relays.size(), 1u);
    const auto history = store.history(relays[0].id);
    EXPECT_EQ(qint64(history.size()), count);
    for (const SnapshotRow& row : history) {
        const auto full = store.snapshot(row.id);
        ASSERT_TRUE(full) << row.id;
        EXPECT_EQ(QCryptographicHash::hash(full->lines, QCryptographicHash::Sha256).toHex(),
                  row.sha256.toLatin1());
    }
    EXPECT_EQ(relays[0].changeCount, count - 1);
}

} // namespace
