// The team library against a loopback PostgreSQL server the benchmark starts itself (a
// throwaway cluster on a Unix socket, as the tests use): pushing 1,000 snapshots of 20 relays
// from a laptop's library to a new server database, then pulling 100,000 snapshots of 200
// relays into a laptop's empty library. The libraries are filled through the real record path
// once per run; that takes a while.
//   build/bench/kx7_teamsync_bench

#include "library/sqlitestore.h"
#include "library/teamsync.h"
#include "settings/record.h"
#include "settings/settingstext.h"
#include "support/pgcluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kx7::library;

const QString kUser = QStringLiteral("kx7");

QByteArray settingsLines(int level, int delay) {
    kx7::SettingsText settings(kx7::TocVariant());
    kx7::LoadDefaultSettings(settings);
    kx7::MemoryRecord record;
    kx7::DecodeSettings(settings, record);
    QByteArray lines;
    for (int i = 0; i < kx7::kSettableElements; ++i)
        lines += kx7::commandLine(kx7::TocVariant(), i, record).toLatin1() + "\r\n";
    return lines.replace("OV = 1, 140, 130, 0",
                         QStringLiteral("OV = 1, %1, 130, %2").arg(level).arg(delay).toLatin1());
}

SnapshotRecord snapshotOf(int relay, int step, const QDateTime& start) {
    SnapshotRecord s;
    s.when = start.addSecs(step);
    s.kind = step % 5 == 4 ? SnapshotKind::AsLeft : SnapshotKind::Read;
    s.relayName = QStringLiteral("Unit %1").arg(relay);
    s.identity = {QStringLiteral("OC"), QStringLiteral("31"), QStringLiteral("V 2.05")};
    s.connection = QStringLiteral("Comm %1 (/dev/ttyUSB%1)").arg(relay % 8 + 1);
    s.lines = settingsLines(140 + step % 7, step % 3);
    s.origin = localOrigin(QStringLiteral("Tlntoc32"), QStringLiteral("2.0.5"));
    s.transferId = s.kind == SnapshotKind::AsLeft ? QString::number(step) : QString();
    return s;
}

kx7::test::PgCluster& cluster() {
    static kx7::test::PgCluster server;
    static const bool ready = server.isRunning() && server.createRole(kUser);
    if (!ready)
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.error()));
    return server;
}

QString freshDatabase() {
    const QString name = QStringLiteral("bench_") + QUuid::createUuid().toString(QUuid::Id128);
    return cluster().createDatabase(name, kUser) ? cluster().url(kUser, name) : QString();
}

struct Laptop {
    QTemporaryDir dir;
    SqliteStore store;
    Laptop() { store.open(dir.filePath(QStringLiteral("library.sqlite"))); }

    // `relays` × `steps` snapshots, a thousand per transaction.
    void fill(int relays, int steps) {
        QElapsedTimer timer;
        timer.start();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        std::vector<SnapshotRecord> batch;
        QString error;
        for (int step = 0; step < steps; ++step) {
            for (int relay = 1; relay <= relays; ++relay)
                batch.push_back(snapshotOf(relay, step, start));
            if (batch.size() >= 1000 || step == steps - 1) {
                if (!store.recordAll(batch, &error))
                    std::fprintf(stderr, "fill failed: %s\n", qPrintable(error));
                batch.clear();
            }
        }
        std::fprintf(stderr, "filled %lld snapshots in %.1f s\n", store.snapshotCount(),
                     double(timer.elapsed()) / 1000.0);
    }
};

void check(benchmark::State& state, const SyncResult& result) {
    if (!result.ok())
        state.SkipWithError(qPrintable(result.message));
}

// 1,000 snapshots of 20 relays to a new, empty server database (each repetition its own
// laptop and database).
void push1000(benchmark::State& state) {
    Laptop laptop;
    laptop.fill(20, 50);
    const QString url = freshDatabase();
    SyncOptions pushOnly;
    pushOnly.direction = SyncDirection::PushOnly;
    for (auto _ : state) {
        const SyncResult result = syncLibrary(laptop.store, url, pushOnly);
        check(state, result);
        if (result.pushed != 1000)
            state.SkipWithError("not every snapshot was pushed");
    }
}

// 100,000 snapshots of 200 relays: pushed once from one laptop, then pulled by another.
void pull100000(benchmark::State& state) {
    static const QString url = [] {
        Laptop source;
        source.fill(200, 500);
        const QString server = freshDatabase();
        QElapsedTimer timer;
        timer.start();
        const SyncResult pushed = syncLibrary(source.store, server);
        std::fprintf(stderr, "pushed %d snapshots in %.1f s%s\n", pushed.pushed,
                     double(timer.elapsed()) / 1000.0, qPrintable(pushed.message));
        return server;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        Laptop empty;
        state.ResumeTiming();
        const SyncResult result = syncLibrary(empty.store, url);
        check(state, result);
        if (result.pulled != 100'000)
            state.SkipWithError("not every snapshot was pulled");
    }
}

} // namespace

BENCHMARK(push1000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(pull100000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
