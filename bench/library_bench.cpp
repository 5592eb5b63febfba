// The settings library filled with 200 relays of 500 snapshots each (100,000 snapshots, each
// step changing a field or two), then: one record, the relays list as the window opens with it,
// and one relay's history with its journal; then the library window (offscreen) opened on it
// and a relay chosen in it. The fill goes through the real record path, one
// transaction each; it takes a while and is done once per run. The file lives in
// $KX7_BENCH_DIR (default: the temporary folder), so a real disk can be measured, e.g.
//   KX7_BENCH_DIR=$HOME build/bench/kx7_library_bench

#include "app/librarywindow.h"
#include "app/mainwindow.h"
#include "library/sqlitestore.h"

#include "benchsnapshots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kx7::library;

constexpr int kRelays = 200;
constexpr int kSnapshots = 500;

SnapshotRecord snapshotOf(int relay, int step) {
    return kx7::bench::snapshotOf(relay, step, QDateTime::currentDateTimeUtc());
}

struct Library {
    QTemporaryDir dir{qEnvironmentVariable("KX7_BENCH_DIR", QDir::tempPath()) +
                      QStringLiteral("/kx7-library-bench-XXXXXX")};
    QString path = dir.filePath(QStringLiteral("library.sqlite"));
    SqliteStore store;

    Library() {
        if (const OpenResult opened = store.open(path); !opened.ok)
            std::fprintf(stderr, "%s\n", qPrintable(opened.reason));
        QElapsedTimer timer;
        timer.start();
        for (int step = 0; step < kSnapshots; ++step)
            for (int relay = 1; relay <= kRelays; ++relay)
                store.record(snapshotOf(relay, step));
        std::fprintf(stderr, "filled %lld snapshots in %.1f s, %.1f MB (%s)\n",
                     store.snapshotCount(), double(timer.elapsed()) / 1000.0,
                     double(QFileInfo(path).size()) / 1e6, qPrintable(path));
    }
};

Library& library() {
    static Library filled;
    return filled;
}

void recordOne(benchmark::State& state) {
    SqliteStore& store = library().store;
    int step = kSnapshots;
    for (auto _ : state) {
        const RecordResult result = store.record(snapshotOf(1, step++));
        if (!result.ok)
            state.SkipWithError(qPrintable(result.error));
    }
}

void relaysList(benchmark::State& state) {
    SqliteStore& store = library().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.relays());
}

void relayHistory(benchmark::State& state) {
    SqliteStore& store = library().store;
    const qint64 relay = store.relayNamed(QStringLiteral("Unit 100"))->id;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.history(relay));
        benchmark::DoNotOptimize(store.changes(relay));
    }
}

kx7::MainWindow& mainWindow() {
    static kx7::MainWindow window(kx7::TocVariant());
    return window;
}

// Tools > Settings Library: the window with its own connection, shown with the relays listed.
void openWindow(benchmark::State& state) {
    const QString path = library().path;
    for (auto _ : state) {
        kx7::LibraryWindow window(mainWindow(), path);
        window.show();
        QApplication::processEvents(); // laid out and painted once
        if (window.relaysTable()->rowCount() != kRelays)
            state.SkipWithError("the relays were not listed");
    }
}

// A relay chosen in the window: its history with each snapshot's changes shown.
void windowHistory(benchmark::State& state) {
    kx7::LibraryWindow window(mainWindow(), library().path);
    window.show();
    QTableWidget* relays = window.relaysTable();
    const auto found = relays->findItems(QStringLiteral("Unit 100"), Qt::MatchExactly);
    if (found.isEmpty()) {
        state.SkipWithError("Unit 100 is not listed");
        return;
    }
    for (auto _ : state) {
        relays->clearSelection();
        relays->selectRow(found.first()->row());
        QApplication::processEvents();
    }
    if (window.historyTable()->rowCount() < kSnapshots)
        state.SkipWithError("the history was not shown");
}

} // namespace

BENCHMARK(recordOne)->Unit(benchmark::kMillisecond);
BENCHMARK(relaysList)->Unit(benchmark::kMillisecond);
BENCHMARK(relayHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(openWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(windowHistory)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    library();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
