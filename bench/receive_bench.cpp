// The receive handler per reply: from the comm event (bytes taken as if the line had gone quiet,
// through CommPort::receiveForTest) to the reply dispatched, on the real RelayLink over a host
// without widgets. A whole settings reply (stored and decoded), the echo of a sent line (judged),
// and a metering reply (decoded).

#include "link/relaylink.h"
#include "timing/consolehost.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace kx7 {

// The dialogue state a reply is received in, as the fuzz target sets it.
struct RelayLinkFuzzAccess {
    static void awaitEcho(RelayLink& link, int index) {
        link.AwaitingEcho = true;
        link.SendIndex = index;
    }
};

namespace {

// The settings reply the relay sends for the build's default settings.
QByteArray settingsReply(const SettingsText& settings) {
    QByteArray reply = "\r";
    for (int i = 0; i < kElementCount; ++i) {
        if (!settings.SettingsLines[std::size_t(i)].isEmpty())
            reply += settings.SettingsLines[std::size_t(i)].toLatin1() + "\r\n";
    }
    return reply + "V = KX7TLN 4.10\r";
}

void BM_SettingsReply(benchmark::State& state) {
    ConsoleHost host(TocVariant());
    RelayLink link(host);
    const QByteArray reply = settingsReply(host.settings());
    for (auto _ : state) {
        link.port().receiveForTest(reply);
        link.clearReceiveBuffer(); // the settings path keeps its text for later pieces
    }
    if (!link.relaySettingsReceived())
        state.SkipWithError("the reply brought no settings");
}

void BM_EchoOfASentLine(benchmark::State& state) {
    ConsoleHost host(TocVariant());
    RelayLink link(host);
    const int index = int(state.range(0));
    const QByteArray echo = host.settings().SettingsLines[std::size_t(index)].toLatin1() + "\r";
    for (auto _ : state) {
        RelayLinkFuzzAccess::awaitEcho(link, index);
        link.port().receiveForTest(echo);
    }
    if (link.lastPass().confirmed.isEmpty() || host.messages != 0)
        state.SkipWithError("the echo was not taken as a confirmation");
}

void BM_MeteringReply(benchmark::State& state) {
    ConsoleHost host(TocVariant());
    host.metering = true;
    RelayLink link(host);
    const QByteArray reply =
        "SNAPSHOT = 263, 262, 264, 264, 500, 480, 6001, 6003, 250, 0, 0, 510, 0, 257, 0\r";
    for (auto _ : state)
        link.port().receiveForTest(reply);
    benchmark::DoNotOptimize(host.meterDisplay);
}

BENCHMARK(BM_SettingsReply)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// OV, the shortest line, and SYNC, the longest.
BENCHMARK(BM_EchoOfASentLine)
    ->Arg(0)
    ->Arg(9)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MeteringReply)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace kx7

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
