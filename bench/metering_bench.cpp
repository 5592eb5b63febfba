// One metering reply decoded and shown on the real panel: with the lamps unchanged, and with
// all 18 lamps changing colour on every reply.

#include "app/meterpanel.h"

#include <QApplication>
#include <QGroupBox>
#include <benchmark/benchmark.h>

using namespace kx7;

namespace {

const QString kSteady = QStringLiteral(
    "SNAPSHOT = 263, 262, 264, 264, 500, 480, 6001, 6003, 250, 0, 0, 510, 0, 0, 0\r");
// Every status bit 0 to 8 set, then cleared: each reply changes all 18 lamps.
const QString kAllLit = QStringLiteral(
    "SNAPSHOT = 263, 262, 264, 264, 500, 480, 6001, 6003, 250, 0, 0, 510, 0, 511, 511\r");

void decodeAndShow(benchmark::State& state, bool lampsChange) {
    QGroupBox frame;
    frame.resize(630, 435);
    MeterPanel panel(&frame, TocVariant(), 96);
    frame.show();
    MeterInputs inputs;
    inputs.ctRating = 5;
    bool lit = false;
    for (auto _ : state) {
        lit = !lit;
        const QString& reply = lampsChange && lit ? kAllLit : kSteady;
        panel.showDisplay(DecodeMeterData(TocVariant(), reply, inputs));
        QApplication::processEvents(); // the repaint of what changed
    }
}

void BM_DecodeAndShowLampsUnchanged(benchmark::State& state) {
    decodeAndShow(state, false);
}
void BM_DecodeAndShowAllLampsChanging(benchmark::State& state) {
    decodeAndShow(state, true);
}

BENCHMARK(BM_DecodeAndShowLampsUnchanged)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeAndShowAllLampsChanging)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
