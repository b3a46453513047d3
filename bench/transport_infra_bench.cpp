// The transport library's memory pools against the C library's malloc, from
// 1 and 8 threads, for one record size and for a mix of sizes; and the timer
// API with 200 groups of armed timers: re-arming a timer, and serving one due
// timer (the fire and the rescan that programs the next deadline). The timer
// source is a stand-in whose clock the benchmark moves, so only the timer
// code is measured. Times are per operation (one allocate-and-free, one arm,
// one fire). Also: a lookup of a stored object with its lock (and the
// unlock), and a log line while no log file exists, from 1 and 8 threads.
// Every pool block is written in full before it is freed; after the timed runs
// the pools' time per block is printed against malloc's for each size and
// thread count (use --benchmark_repetitions=3 for medians), and each case
// runs again alone in a fresh process for its peak memory.
#include "LogFile.h"
#include "Mempool.h"
#include "ObjectStore.h"
#include "Timer.h"
#include "TimerSource.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int batch = 4;

template <typename Allocate, typename Free>
void runBatches(benchmark::State& state, Allocate allocate, Free release)
{
    const size_t fixed = static_cast<size_t>(state.range(0));
    // Range 0 means a mix of the library's usual sizes.
    const size_t mix[] = {24, 80, 200, 1500};
    std::minstd_rand random(static_cast<unsigned>(state.thread_index()));
    void* blocks[batch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            size_t size = fixed != 0 ? fixed : mix[random() % 4];
            block = allocate(size);
            memset(block, 1, size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks) {
            release(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    // Wall time per allocate-and-free, all threads together.
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(state.iterations() * batch),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void poolSetup(const benchmark::State&)
{
    kelo_mempoolSetup();
}

void poolTeardown(const benchmark::State&)
{
    kelo_mempoolTeardown();
}

void PoolBlocks(benchmark::State& state)
{
    runBatches(
        state, [](size_t size) { return kelo_memAlloc(size, 0); }, kelo_memFree);
}

void MallocBlocks(benchmark::State& state)
{
    runBatches(
        state, [](size_t size) { return malloc(size); }, free);
}

void sizesAndThreads(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(0)->Threads(1)->Threads(8)->UseRealTime();
}

BENCHMARK(PoolBlocks)->Apply(sizesAndThreads)->Setup(poolSetup)->Teardown(poolTeardown);
BENCHMARK(MallocBlocks)->Apply(sizesAndThreads);

// ---------------------------------------------------------------------------
// Timers

struct StandInSource
{
    uint64_t now = 0;
    bool armed = false;
    uint64_t start = 0;
    uint64_t deadline = 0;
    keloTimerSink_t sink = nullptr;
};
StandInSource g_source;

const keloTimerSourceApi_t kStandIn = {
    [] { return g_source.now; },
    [](keloTimerSink_t sink) {
        g_source.sink = sink;
        return 0;
    },
    [] { g_source.armed = false; },
    [](uint64_t start, uint64_t interval) {
        g_source.start = start;
        g_source.deadline = start + interval;
        g_source.armed = true;
    },
    [] {},
};

constexpr int groupCount = 200;
constexpr int timersPerGroup = 2;
uint64_t g_fired = 0;

void onFire(keloTimerGroup_t*, keloTimer_t*, void*)
{
    ++g_fired;
}

struct TimerWorld
{
    std::vector<keloTimerGroup_t*> groups;
    std::vector<keloTimer_t*> timers;

    explicit TimerWorld(bool periodic)
    {
        kelo_mempoolSetup();
        g_source = StandInSource{};
        kelo_timerInitialize(&kStandIn);
        std::minstd_rand random(7);
        for (int g = 0; g < groupCount; ++g) {
            keloTimerGroup_t* group = kelo_timerApi->createGroup(KELO_TIME_UNIT_MICROSECONDS, nullptr, 0,
                                                                 nullptr, nullptr, nullptr);
            groups.push_back(group);
            for (int t = 0; t < timersPerGroup; ++t) {
                keloTimer_t* timer = kelo_timerApi->createTimer(group, onFire, periodic ? 1 : 0);
                // Intervals of 1 to 100 ms, as acknowledgement, FEC and
                // report timers have.
                kelo_timerApi->arm(timer, 1000 + random() % 99000, 0, nullptr);
                timers.push_back(timer);
            }
        }
    }
    ~TimerWorld()
    {
        kelo_timerUninitialize();
        kelo_mempoolTeardown();
    }
};

void TimerRearm(benchmark::State& state)
{
    TimerWorld world(false);
    std::minstd_rand random(11);
    for (auto _ : state) {
        keloTimer_t* timer = world.timers[random() % world.timers.size()];
        kelo_timerApi->arm(timer, 1000 + random() % 99000, 0, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TimerRearm);

void TimerFireDue(benchmark::State& state)
{
    TimerWorld world(true);
    uint64_t firedBefore = g_fired;
    for (auto _ : state) {
        // Move the clock to the programmed deadline and serve it, as the
        // source thread does.
        g_source.now = g_source.deadline;
        g_source.armed = false;
        g_source.sink(g_source.start, g_source.deadline, g_source.now);
    }
    state.SetItemsProcessed(static_cast<int64_t>(g_fired - firedBefore));
    state.counters["fired_per_wakeup"] =
        static_cast<double>(g_fired - firedBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(TimerFireDue);

struct StoredObject
{
    int value;
    void* lock;
};

keloObjectStore_t g_store;
std::vector<StoredObject> g_objects(200);

void storeSetup(const benchmark::State&)
{
    kelo_mempoolSetup();
    objectStoreCreate(&g_store, 200, KELO_OBJECT_LOCK_EXCLUSIVE, offsetof(StoredObject, lock));
    for (StoredObject& object : g_objects) {
        objectStoreInitObjectLock(&g_store, &object);
        objectStoreInsert(&g_store, &object, KELO_LOCK_MODE_NONE);
    }
}

void storeTeardown(const benchmark::State&)
{
    for (int32_t index = 0; index < 200; ++index) {
        if (void* object = objectStoreRemove(&g_store, index)) {
            kelo_objectUnlock(&g_store, object);
        }
    }
    for (StoredObject& object : g_objects) {
        objectStoreDestroyObjectLock(&g_store, &object);
    }
    objectStoreDestroy(&g_store);
    kelo_mempoolTeardown();
}

void StoreLookup(benchmark::State& state)
{
    std::minstd_rand random(static_cast<unsigned>(state.thread_index()) + 1);
    for (auto _ : state) {
        void* object =
            objectStoreLookup(&g_store, static_cast<int32_t>(random() % 200), KELO_LOCK_MODE_EXCLUSIVE);
        benchmark::DoNotOptimize(object);
        kelo_objectUnlock(&g_store, object);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StoreLookup)->Setup(storeSetup)->Teardown(storeTeardown)->Threads(1)->Threads(8)->UseRealTime();

std::string g_previousDirectory;
std::string g_emptyDirectory;

void noLogFileSetup(const benchmark::State&)
{
    char previous[4096];
    g_previousDirectory = getcwd(previous, sizeof previous) != nullptr ? previous : ".";
    char pattern[] = "/tmp/kelo-bench-XXXXXX";
    g_emptyDirectory = mkdtemp(pattern) != nullptr ? pattern : "/";
    if (chdir(g_emptyDirectory.c_str()) != 0) {
        return;
    }
    kelo_logFileClose();
}

void noLogFileTeardown(const benchmark::State&)
{
    kelo_logFileClose();
    if (chdir(g_previousDirectory.c_str()) == 0 && g_emptyDirectory != "/") {
        rmdir(g_emptyDirectory.c_str());
    }
}

void LogLineWithoutFile(benchmark::State& state)
{
    for (auto _ : state) {
        kelo_logFileWrite("flow 1, a line nobody reads\n");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogLineWithoutFile)
    ->Setup(noLogFileSetup)
    ->Teardown(noLogFileTeardown)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::RatioReporter reporter("PoolBlocks", "MallocBlocks");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    reporter.printPeakMemory();
    benchmark::Shutdown();
    return 0;
}
