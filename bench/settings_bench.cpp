// Settings text: a whole settings reply stored and decoded into a record, and all twelve elements
// encoded again, as after Initialize and before Send To Relay. Both builds.

#include "settings/record.h"
#include "settings/settingstext.h"

#include <benchmark/benchmark.h>

namespace {

// The benchmark argument, reported as ngf, picks the build: Arg(0) gives TocVariant and Arg(1)
// gives NgfVariant.
const kx7::Variant& variantOf(const benchmark::State& state) {
    return state.range(0) ? kx7::NgfVariant() : kx7::TocVariant();
}

QString relayReply(const kx7::Variant& variant) {
    QString reply = QStringLiteral("\r");
    // The null entry, sixth in the list, marks the one line that differs between the builds. The
    // loop below puts "NGF = 1, 25, 20, 0" in its place for the Ngf build and "OC = 1, 100, 90,
    // 10, 17, 0" otherwise.
    const char* const lines[] = {
        "OV = 1, 140, 130, 0",        "UV = 1, 100, 110, 0",    "OF = 1, 610, 605, 0",
        "UF1 = 1, 590, 595, 0",       "UF2 = 1, 580, 585, 0",   nullptr,
        "PHBAL = 1, 10, 5, 1",        "REVPWR = 1, 100, 50, 0", "REACTI = 1, 20, 15, 0",
        "SYNC = 1, 1, 1, 2, 1, 1, 2", "DBUS = 1, 10",           "CFG = 1, 5, 1"};
    for (const char* line : lines)
        reply += (line              ? QString::fromLatin1(line)
                  : variant.isNgf() ? QStringLiteral("NGF = 1, 25, 20, 0")
                                    : QStringLiteral("OC = 1, 100, 90, 10, 17, 0")) +
                 QStringLiteral("\r\n");
    return reply + QStringLiteral("V = KX7TLN 4.10\r");
}

void decodeReply(benchmark::State& state) {
    const kx7::Variant& variant = variantOf(state);
    const QString reply = relayReply(variant);
    kx7::MemoryRecord record;
    for (auto _ : state) {
        // A new SettingsText for each pass keeps lines stored by one pass out of the next. Its
        // construction is therefore part of the measured time, while the reply is built once,
        // outside the loop.
        kx7::SettingsText settings(variant);
        kx7::StoreReplyLines(settings, reply);
        kx7::DecodeSettings(settings, record);
        benchmark::DoNotOptimize(settings.SettingsLines);
    }
}
BENCHMARK(decodeReply)->Arg(0)->Arg(1)->ArgName("ngf");

void encodeAll(benchmark::State& state) {
    const kx7::Variant& variant = variantOf(state);
    kx7::SettingsText settings(variant);
    // Setup stays outside the timed loop. The record has to be decoded from a stored reply first,
    // since encoding takes its values from it.
    kx7::StoreReplyLines(settings, relayReply(variant));
    kx7::MemoryRecord record;
    kx7::DecodeSettings(settings, record);
    for (auto _ : state) {
        for (int i = 0; i < kx7::kSettableElements; ++i)
            kx7::EncodeElement(settings, i, record);
        benchmark::DoNotOptimize(settings.SettingsLines);
    }
}
BENCHMARK(encodeAll)->Arg(0)->Arg(1)->ArgName("ngf");

} // namespace

BENCHMARK_MAIN();
