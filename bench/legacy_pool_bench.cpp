// The legacy path's decoder pool on a full-frame NC update of photo-like
// content (1920 x 1080) cut into 64 rectangles of 240 x 135: each iteration
// hands the 64 payloads to the pool and takes the 64 results, with 2 workers
// against 1 (target: 2 workers' time per update at most 1 / 1.7 = 0.59 of one
// worker's, i.e. at least 1.7 times the updates per second). On a shared
// machine pin it to two free cores of its own.
//
//   legacy_pool_bench [benchmark options]
#include "RatioReporter.h"

#include "codecs/ThreadedDecoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"
#include "core/TraceLog.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kColumns = 8;
constexpr int kRows = 8;

struct PoolBenchUpdate
{
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint32_t> frame;
};

// Smooth gradients with a little noise, so that NC codes DCT blocks.
const PoolBenchUpdate& poolBenchUpdate()
{
    static const PoolBenchUpdate update = [] {
        PoolBenchUpdate made;
        std::vector<uint32_t> picture(std::size_t(kWidth) * kHeight);
        uint32_t state = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                const uint32_t noise = (state >> 27) & 15;
                const uint32_t r = ((x * 3 + y) / 9 + noise) & 0xFF;
                const uint32_t g = ((x + y * 2) / 7 + noise) & 0xFF;
                const uint32_t b = ((x ^ y) / 11 + noise) & 0xFF;
                picture[std::size_t(y) * kWidth + x] = r << 16 | g << 8 | b;
            }
        const int w = kWidth / kColumns, h = kHeight / kRows;
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column)
                made.payloads.push_back(NcEncoder(65).encode(
                    picture.data() + std::size_t(row) * h * kWidth + std::size_t(column) * w, w, h, kWidth));
        made.frame.assign(picture.size(), 0);
        return made;
    }();
    return update;
}

void decodeUpdates(benchmark::State& state, int workers)
{
    traceLog.setLevel(TRACE_NONE);
    const PoolBenchUpdate& update = poolBenchUpdate();
    auto pixels = std::make_shared<std::vector<uint32_t>>(update.frame);
    auto target = std::make_shared<KvrCodec::ImageRegion>();
    target->data = reinterpret_cast<uint8_t*>(pixels->data());
    target->width = target->stride = kWidth;
    target->height = kHeight;
    target->size = kWidth * kHeight * 4;
    target->owner = pixels;
    KvrCodec::ThreadedDecoder pool(workers);
    const int w = kWidth / kColumns, h = kHeight / kRows;
    for (auto _ : state) {
        for (int i = 0; i < kColumns * kRows; ++i) {
            const std::vector<uint8_t>& payload = update.payloads[std::size_t(i)];
            pool.enqueue(KvrCodec::Nc, payload.data(), payload.size(), (i % kColumns) * w, (i / kColumns) * h,
                         w, h, kWidth, target);
        }
        for (int i = 0; i < kColumns * kRows; ++i) {
            KvrCodec::DecodeResultElement result;
            if (!pool.popResult(result)) {
                state.SkipWithError("the pool stopped");
                return;
            }
            pool.resultDone();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["MP/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void TwoWorkers(benchmark::State& state)
{
    decodeUpdates(state, 2);
}

void OneWorker(benchmark::State& state)
{
    decodeUpdates(state, 1);
}

BENCHMARK(TwoWorkers)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneWorker)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::RatioReporter reporter("TwoWorkers", "OneWorker");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("Target: TwoWorkers / OneWorker <= 0.59 (at least 1.7 times the updates per second).\n");
    benchmark::Shutdown();
    return 0;
}
