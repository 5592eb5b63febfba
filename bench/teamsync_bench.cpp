// The team library against a loopback PostgreSQL server the benchmark starts itself (a
// throwaway cluster on a Unix socket, as the tests use): pushing 1,000 snapshots of 20 relays
// from a laptop's library to a new server database, then pulling 100,000 snapshots of 200
// relays into a laptop's empty library. The libraries are filled through the real record path
// once per run; that takes a while.
//   build/bench/kx7_teamsync_bench

#include "library/sqlitestore.h"
#include "library/teamsync.h"
#include "support/pgcluster.h"

#include "benchsnapshots.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kx7::library;

const QString kUser = QStringLiteral("kx7");

SnapshotRecord snapshotOf(int relay, int step, const QDateTime& start) {
    return kx7::bench::snapshotOf(relay, step, start.addSecs(step));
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
