// The USB request translator on bulk-transfer URB messages of 64 B, 4 KiB,
// 64 KiB and 512 KiB of data: each message converted towards the driver and
// the result converted back, against two memcpy calls of the same bytes
// (target: the translator's time at most 2 times memcpy's, i.e. at least half
// its throughput, from 4 KiB; at 64 B the messages per second are printed).
//
//   usb_translate_bench [benchmark options]
#include "RatioReporter.h"

#include "core/TraceLog.h"
#include "usb/PusbTranslator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using KvrUsb::UrbTranslator;

// A bulk transfer (Function 9) of the wire form with its data behind.
std::vector<unsigned char> bulkMessage(std::size_t dataSize)
{
    std::vector<unsigned char> message(20 + 72 + dataSize, 0x3C);
    const std::size_t total = message.size();
    auto put = [&](std::size_t offset, std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            message[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, static_cast<std::uint32_t>(total), 4);
    put(4, 0, 4);
    put(8, 3, 4);
    put(12, 0, 4);
    put(16, 1, 4);
    std::memset(message.data() + 20, 0, 72);
    put(20, 72, 2);
    put(22, 9, 2);
    put(20 + 24, static_cast<std::uint32_t>(dataSize), 4);
    put(20 + 28, 72, 4);
    return message;
}

const std::size_t kDataSize = 512 * 1024 + 64;

void Translate(benchmark::State& state)
{
    traceLog.setLevel(TRACE_NONE);
    const std::vector<unsigned char> message = bulkMessage(static_cast<std::size_t>(state.range(0)));
    KvrUsb::PusbTranslator translator(UrbTranslator::kBufferSize, true);
    for (auto _ : state) {
        const unsigned char* down =
            translator.translate(message.data(), message.size(), UrbTranslator::kToDriver);
        if (down == nullptr) {
            state.SkipWithError("a message was refused");
            break;
        }
        const std::size_t downSize = down[0] | down[1] << 8 | down[2] << 16 | std::size_t(down[3]) << 24;
        const unsigned char* up = translator.translate(down, downSize, UrbTranslator::kToWire);
        if (up == nullptr) {
            state.SkipWithError("a message was refused");
            break;
        }
        benchmark::DoNotOptimize(up);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}

void Memcpy(benchmark::State& state)
{
    const std::vector<unsigned char> message = bulkMessage(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> first(kDataSize + 256);
    std::vector<unsigned char> second(kDataSize + 256);
    for (auto _ : state) {
        std::memcpy(first.data(), message.data(), message.size());
        benchmark::ClobberMemory();
        std::memcpy(second.data(), first.data(), message.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}

BENCHMARK(Translate)->Arg(64)->Arg(4096)->Arg(65536)->Arg(512 * 1024);
BENCHMARK(Memcpy)->Arg(64)->Arg(4096)->Arg(65536)->Arg(512 * 1024);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::RatioReporter reporter("Translate", "Memcpy");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("Target: Translate / Memcpy <= 2 from 4096 bytes; messages per second at 64 bytes: see "
                "Translate/64 items_per_second.\n");
    benchmark::Shutdown();
    return 0;
}
