// Allocation and freeing through the media graph's memory manager against the
// C library's malloc, for slice-sized and frame-sized blocks, from 1 and 8
// threads. Each iteration takes a batch of blocks, writes every byte of each
// one (as a decoder fills its slice or frame) and gives the batch back, the
// way the video path holds a few slices or frames at once. After the timed
// runs the manager's time per block is printed against malloc's for each
// size and thread count (use --benchmark_repetitions=3 for medians), and each
// case runs again alone in a fresh process for its peak memory.
#include "muvra/MemoryManager.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int batch = 4;

template <typename Allocate, typename Free>
void runBatches(benchmark::State& state, Allocate allocate, Free release)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    void* blocks[batch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = allocate(size);
            std::memset(block, 1, size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks) {
            release(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void MemoryManagerBlocks(benchmark::State& state)
{
    MemoryManager& manager = MemoryManager::instance();
    runBatches(
        state, [&](std::size_t size) { return manager.allocate(size); },
        [&](void* block) { manager.free(block); });
}

void MallocBlocks(benchmark::State& state)
{
    runBatches(
        state, [](std::size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

void sizesAndThreads(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("bytes");
    for (long size : {1500L, 64L * 1024, 8L * 1024 * 1024}) {
        bench->Arg(size);
    }
    bench->Threads(1)->Threads(8)->UseRealTime();
}

BENCHMARK(MemoryManagerBlocks)->Apply(sizesAndThreads);
BENCHMARK(MallocBlocks)->Apply(sizesAndThreads);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!benchpeak::isChild())
        std::printf("Every block is written in full (memset) before it is freed.\n");
    benchpeak::RatioReporter reporter("MemoryManagerBlocks", "MallocBlocks");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    reporter.printPeakMemory();
    benchmark::Shutdown();
    return 0;
}
