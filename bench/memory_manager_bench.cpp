// Allocation and freeing through the media graph's memory manager against the
// C library's malloc, for slice-sized and frame-sized blocks, from 1 and 8
// threads. Each iteration takes a batch of blocks, writes every byte of each
// one (as a decoder fills its slice or frame) and gives the batch back, the
// way the video path holds a few slices or frames at once. After the timed
// runs the manager's time per block is printed against malloc's for each
// size and thread count, and each case runs again alone in a fresh process
// for its peak memory.
//
// glibc's malloc gives blocks above its trim and mmap thresholds back to the
// kernel when they are freed, and they fault in again when allocated anew:
// with the default thresholds every 64 KiB and 8 MiB batch pays that, and a
// pool that keeps its blocks wins by that cost alone. So the whole run is
// made twice, with glibc's defaults and in a fresh copy of this program
// whose malloc keeps what it is given (GLIBC_TUNABLES raising both
// thresholds); each run repeats every case (5 times unless
// --benchmark_repetitions says otherwise) and prints the median with the
// lowest and highest rate beside it. With GLIBC_TUNABLES already set, only
// that setting is run.
#include "muvra/MemoryManager.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kKeepingTunables =
    "glibc.malloc.trim_threshold=2147483647:glibc.malloc.mmap_threshold=33554432";
constexpr const char* kTunedRunVariable = "QX_BENCH_MALLOC_TUNED_RUN";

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

// The ratios, and every case's median rate with the lowest and highest of
// its repetitions.
class SpreadReporter : public benchpeak::RatioReporter
{
public:
    SpreadReporter() : RatioReporter("MemoryManagerBlocks", "MallocBlocks") {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto items = run.counters.find("items_per_second");
            if (items == run.counters.end())
                continue;
            const std::string name = run.benchmark_name();
            if (!m_samples.count(name))
                m_order.push_back(name);
            m_samples[name].push_back(items->second.value);
        }
    }

    void printSpread()
    {
        if (benchpeak::isChild() || m_order.empty())
            return;
        std::printf("\nBlocks per second, median of the repetitions (lowest - highest):\n");
        for (const std::string& name : m_order) {
            std::vector<double>& rates = m_samples[name];
            std::sort(rates.begin(), rates.end());
            std::printf("%-50s %12.4g  (%.4g - %.4g, %zu runs)\n", name.c_str(), rates[rates.size() / 2],
                        rates.front(), rates.back(), rates.size());
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::vector<double>> m_samples;
    std::vector<std::string> m_order;
};

// Runs this program again with the same arguments, its malloc keeping freed
// memory; returns its exit status (-1 when it could not be run).
int runKeepingMalloc(const std::vector<std::string>& arguments)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("GLIBC_TUNABLES=") + kKeepingTunables);
    env.push_back(std::string(kTunedRunVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args(arguments);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    std::vector<std::string> withRepetitions(arguments);
    bool repetitionsGiven = false;
    for (const std::string& argument : arguments)
        repetitionsGiven = repetitionsGiven || argument.rfind("--benchmark_repetitions", 0) == 0;
    if (!repetitionsGiven)
        withRepetitions.push_back("--benchmark_repetitions=5");
    std::vector<char*> benchArgv;
    for (std::string& argument : withRepetitions)
        benchArgv.push_back(&argument[0]);
    benchArgv.push_back(nullptr);
    int benchArgc = int(withRepetitions.size());
    benchmark::Initialize(&benchArgc, benchArgv.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, benchArgv.data()))
        return 1;

    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool tunedRun = std::getenv(kTunedRunVariable) != nullptr;
    const bool presetTunables = !tunedRun && tunables != nullptr && *tunables != '\0';
    if (!benchpeak::isChild()) {
        if (tunedRun)
            std::printf("\n=== malloc keeping freed memory (GLIBC_TUNABLES=%s) ===\n", kKeepingTunables);
        else if (presetTunables)
            std::printf("\n=== malloc as GLIBC_TUNABLES=%s sets it ===\n", tunables);
        else
            std::printf("\n=== malloc with glibc's default thresholds ===\n");
        std::printf("Every block is written in full (memset) before it is freed.\n");
    }
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    reporter.printSpread();
    reporter.printPeakMemory();
    benchmark::Shutdown();
    if (benchpeak::isChild() || tunedRun || presetTunables)
        return 0;
    const int status = runKeepingMalloc(arguments);
    if (status != 0)
        std::fprintf(stderr, "the run with malloc keeping freed memory failed (%d)\n", status);
    return status == 0 ? 0 : 1;
}
