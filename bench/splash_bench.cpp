// How long a splash shown ahead of a start-up that runs no events stands past that start-up: the
// rest of its own time, or nothing once that has run out; never a time of its own again. Reported
// as "past" (ms past the later of the build and the splash's time), e.g.
//   QT_QPA_PLATFORM=offscreen build/bench/kx7_splash_bench

#include "app/splash.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace kx7;

namespace {

constexpr int kSplashMs = 1000;

void BM_SplashShownAhead(benchmark::State& state) {
    const int buildingMs = int(state.range(0));
    double past = 0;
    for (auto _ : state) {
        Splash splash(QStringLiteral("2.0.5"), kSplashMs);
        QElapsedTimer clock;
        clock.start();
        splash.showAndPaint();
        QThread::msleep(buildingMs); // the main window being built, with no events run
        splash.exec();
        const qint64 shownMs = clock.elapsed();
        state.SetIterationTime(double(shownMs) / 1000.0);
        past += double(shownMs - std::max(kSplashMs, buildingMs));
    }
    state.counters["past"] = benchmark::Counter(past, benchmark::Counter::kAvgIterations);
}

// Time left after the build, and time run out during it.
BENCHMARK(BM_SplashShownAhead)
    ->Arg(200)
    ->Arg(1500)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
