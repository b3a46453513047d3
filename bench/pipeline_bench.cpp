// Pipeline benchmark: source -> 3 pass-through tasks -> sink, with small
// media and with 8 MiB media, on 1, 2 and 4 workers, on the media graph
// engine and on oneTBB's flow graph (same media objects, same in-flight cap,
// serial nodes). Reports media per second and p50/p99 source-to-sink latency,
// then the per-media time of the engine relative to oneTBB, and the peak
// memory (max RSS) of each case run alone in a fresh process.
//
// Every case runs twice: on the machine as it is, and loaded, beside busy
// threads that spin for the whole case (--busy_threads=N, by default one per
// processor; --busy_threads=0 leaves the loaded cases out). Both tables are
// printed, with each pipeline's loaded rate relative to its quiet one.
//
// Both pipelines hold the same media at most: the engine's source makes a
// media only while fewer than the in-flight cap are between source and sink;
// oneTBB's input node makes one ahead and holds it until the limiter lets it
// through, so its limiter passes one fewer.
//
// Every media's payload is really worked on, as a decoder's would be: the
// source fills the whole buffer and every stage after it (the three
// pass-throughs and the sink) reads all of it in a checksum pass. Without
// that the 8 MiB case would move a pointer and measure nothing but the
// scheduling.
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <tbb/flow_graph.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum Payload { Small = 0, Large = 1 };

// Busy threads beside a loaded case (--busy_threads).
unsigned g_busyThreads = std::max(1u, std::thread::hardware_concurrency());

// Threads that spin until the object is destroyed: other programs that keep
// every processor busy.
class BusyLoad
{
public:
    explicit BusyLoad(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                uint64_t x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                benchmark::DoNotOptimize(x);
            });
    }
    ~BusyLoad()
    {
        m_stop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    // The processor time the busy threads have used so far, in nanoseconds.
    int64_t cpuNs()
    {
        int64_t total = 0;
        for (std::thread& thread : m_threads) {
            clockid_t clock;
            timespec used{};
            if (pthread_getcpuclockid(thread.native_handle(), &clock) == 0 && clock_gettime(clock, &used) == 0)
                total += int64_t(used.tv_sec) * 1000000000 + used.tv_nsec;
        }
        return total;
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

constexpr uint32_t kLargeBytes = 8u << 20;

struct Setup
{
    uint32_t mediaPerRun;
    uint32_t inFlight; // media between source and sink at most
    uint32_t bufferBytes;
};

Setup setupFor(int64_t payload)
{
    return payload == Small ? Setup{20000, 32, 64} : Setup{400, 4, kLargeBytes};
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Media creation is the same in both pipelines: a media from the engine's
// memory manager with one buffer of the payload size, its header written.
Muvra::Media* makeMedia(uint32_t bytes, uint32_t sequence)
{
    Muvra::Media* media = Muvra::createMedia<Muvra::Media>("Bench", (uint32_t)sizeof(Muvra::Media), 1u);
    media->allocBuffer(0, bytes);
    std::memset(media->getBuffer(0), int(sequence & 0xff), bytes);
    std::memcpy(media->getBuffer(0), &sequence, sizeof(sequence));
    media->setTimestamp(nowNs());
    return media;
}

// The work of one stage: a checksum over the whole payload.
void checksum(const Muvra::Media* media)
{
    const auto* bytes = static_cast<const unsigned char*>(media->getBuffer(0));
    const uint32_t size = media->getBufferSize(0);
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        sum += word;
    }
    for (; i < size; ++i)
        sum += bytes[i];
    benchmark::DoNotOptimize(sum);
}

// What the timed runs cost beside their time, per media: the processor time
// of the pipeline's threads (the whole process but the busy threads), which
// counts spinning as well as work and is far less swayed by other programs
// than the rate, and the voluntary context switches of the process (a thread
// went to sleep: for a pipeline mostly a hand-off to a thread that had to be
// woken; the busy threads never sleep).
class RunCost
{
public:
    explicit RunCost(BusyLoad* load) : m_load(load), m_start(sample()) {}
    void report(benchmark::State& state, uint32_t mediaPerRun)
    {
        const Sample end = sample();
        const double media = double(state.iterations()) * mediaPerRun;
        if (media <= 0)
            return;
        state.counters["cpu_us/media"] = double((end.cpuNs - end.busyNs) - (m_start.cpuNs - m_start.busyNs)) /
                                         1000.0 / media;
        state.counters["sleeps/media"] = double(end.switches - m_start.switches) / media;
    }

private:
    struct Sample
    {
        int64_t cpuNs;
        int64_t busyNs;
        long switches;
    };
    Sample sample()
    {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return Sample{int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec, m_load ? m_load->cpuNs() : 0,
                      usage.ru_nvcsw};
    }
    BusyLoad* m_load;
    Sample m_start;
};

// Source-to-sink latencies, collected by the (serial) sink into a histogram
// of fixed size, so that the memory the benchmark itself uses does not grow
// with the number of media: 32 bins per decade from 0.1 us to 100 s, each
// reported by its upper edge (within 7.5 % of the sample).
class Latencies
{
public:
    void add(const Muvra::Media* media)
    {
        const double us = double(nowNs() - media->getTimestamp()) / 1000.0;
        const double position = std::log10(std::max(us, kLowestUs) / kLowestUs) * kBinsPerDecade;
        ++m_bins[std::min(kBins - 1, size_t(position))];
        ++m_count;
    }
    void clear()
    {
        m_bins.fill(0);
        m_count = 0;
    }
    // The upper edge of the bin holding the sample of the fraction's rank.
    double percentile(double fraction) const
    {
        if (m_count == 0)
            return 0;
        const uint64_t rank = std::min(m_count - 1, uint64_t(fraction * double(m_count)));
        uint64_t seen = 0;
        for (size_t i = 0; i < kBins; ++i) {
            seen += m_bins[i];
            if (seen > rank)
                return kLowestUs * std::pow(10.0, double(i + 1) / kBinsPerDecade);
        }
        return kLowestUs * std::pow(10.0, double(kBins) / kBinsPerDecade);
    }

private:
    static constexpr double kLowestUs = 0.1;
    static constexpr double kBinsPerDecade = 32;
    static constexpr size_t kBins = 9 * 32;
    std::array<uint64_t, kBins> m_bins{};
    uint64_t m_count = 0;
};

// ---------------------------------------------------------------------------
// The engine's pipeline

struct Flow
{
    Setup setup;
    std::atomic<uint32_t> inFlight{0};
    std::atomic<bool> starved{false};
    uint32_t produced = 0;
    Latencies latencies;
};

class BenchSource : public Muvra::TaskSource
{
public:
    BenchSource(Flow& flow) : TaskSource("bench_source", "BenchSource"), m_flow(flow)
    {
        addOutputPin("out", "out", "Bench");
    }
    void commence() override
    {
        m_flow.produced = 0;
        suggestProduction();
    }
    void conclude() override {}
    bool produce(ThreadContext* context) override
    {
        Muvra::Media* media = makeMedia(m_flow.setup.bufferBytes, m_flow.produced);
        m_flow.inFlight.fetch_add(1);
        context->push("out", "out", media);
        Muvra::endMediaUsage(media);
        if (++m_flow.produced == m_flow.setup.mediaPerRun)
            return false; // the graph concludes once everything has arrived
        if (m_flow.inFlight.load() < m_flow.setup.inFlight) {
            suggestProduction();
        } else {
            m_flow.starved.store(true);
            if (m_flow.inFlight.load() < m_flow.setup.inFlight && m_flow.starved.exchange(false))
                suggestProduction();
        }
        return true;
    }

private:
    Flow& m_flow;
};

class BenchPass : public Muvra::Task
{
public:
    explicit BenchPass(const std::string& name) : Task(name, "BenchPass", false)
    {
        addInputPin("in", "in", "Bench");
        addOutputPin("out", "out", "Bench");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context) override
    {
        checksum(media[0]);
        context->push("out", "out", media[0]);
        Muvra::endMediaUsage(media[0]);
        return true;
    }
};

class BenchSink : public Muvra::Task
{
public:
    BenchSink(Flow& flow, BenchSource* source)
        : Task("bench_sink", "BenchSink", false), m_flow(flow), m_source(source)
    {
        addInputPin("in", "in", "Bench");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        checksum(media[0]);
        m_flow.latencies.add(media[0]);
        Muvra::endMediaUsage(media[0]);
        m_flow.inFlight.fetch_sub(1);
        if (m_flow.starved.load() && m_flow.starved.exchange(false))
            m_source->suggestProduction();
        return true;
    }

private:
    Flow& m_flow;
    BenchSource* m_source;
};

void concluded(bool error, const std::string& text)
{
    if (error)
        std::fprintf(stderr, "pipeline concluded with an error: %s\n", text.c_str());
}

template <typename Run> void warmUp(Run run)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2200);
    while (std::chrono::steady_clock::now() < until)
        run();
}

void runMuvra(benchmark::State& state, bool threadCoherent, unsigned workerPriority = 4)
{
    Flow flow;
    flow.setup = setupFor(state.range(0));
    Muvra::begin();
    Muvra::setNumThreads((unsigned)state.range(1));
    Muvra::setThreadCoherentScheduling(threadCoherent);
    if (workerPriority != 4)
        Muvra::setWorkerThreadPriorities(workerPriority);
    auto* source = new BenchSource(flow);
    Muvra::Task* last = source;
    for (int i = 0; i < 3; ++i) {
        auto* pass = new BenchPass("bench_pass" + std::to_string(i));
        Muvra::connect(last, "out", "out", "in", "in", pass);
        last = pass;
    }
    auto* sink = new BenchSink(flow, source);
    Muvra::connect(last, "out", "out", "in", "in", sink);
    std::unique_ptr<BusyLoad> load;
    if (state.range(2))
        load = std::make_unique<BusyLoad>(g_busyThreads);

    auto runOnce = [&] {
        Muvra::start(source, &concluded, "");
        Muvra::wait(source);
    };
    // Every task keeps process-time and latency statistics over 2 s: measure
    // once that window is full, as in a pipeline that has been running a while.
    warmUp(runOnce);
    flow.latencies.clear();
    RunCost cost(load.get());
    for (auto _ : state)
        runOnce();
    cost.report(state, flow.setup.mediaPerRun);
    state.SetItemsProcessed(int64_t(state.iterations()) * flow.setup.mediaPerRun);
    state.counters["p50_us"] = flow.latencies.percentile(0.50);
    state.counters["p99_us"] = flow.latencies.percentile(0.99);
    load.reset();
    Muvra::destroy(source);
    Muvra::end();
}

// The engine as the receiver runs it.
void BM_Muvra(benchmark::State& state)
{
    runMuvra(state, false);
}

// With thread-coherent scheduling: a worker processes the first stage it
// completes itself instead of handing it to another worker.
void BM_MuvraCoherent(benchmark::State& state)
{
    runMuvra(state, true);
}

// The engine with its workers at normal priority, as oneTBB's threads run,
// where the receiver runs them below normal (loaded cases only: on an idle
// machine the priority changes nothing).
void BM_MuvraNormalPriority(benchmark::State& state)
{
    runMuvra(state, false, 3);
}

// ---------------------------------------------------------------------------
// The same chain on oneTBB's flow graph

void BM_Tbb(benchmark::State& state)
{
    const Setup setup = setupFor(state.range(0));
    tbb::task_arena arena((int)state.range(1));
    Latencies latencies;
    std::unique_ptr<BusyLoad> load;
    if (state.range(2))
        load = std::make_unique<BusyLoad>(g_busyThreads);

    auto runOnce = [&] {
        arena.execute([&] {
            using namespace tbb::flow;
            graph g;
            uint32_t produced = 0;
            input_node<Muvra::Media*> source(g, [&](tbb::flow_control& control) -> Muvra::Media* {
                if (produced == setup.mediaPerRun) {
                    control.stop();
                    return nullptr;
                }
                return makeMedia(setup.bufferBytes, produced++);
            });
            // The input node holds one media ahead of the limiter.
            limiter_node<Muvra::Media*> limiter(g, setup.inFlight - 1);
            auto pass = [](Muvra::Media* media) {
                checksum(media);
                return media;
            };
            function_node<Muvra::Media*, Muvra::Media*> p0(g, serial, pass);
            function_node<Muvra::Media*, Muvra::Media*> p1(g, serial, pass);
            function_node<Muvra::Media*, Muvra::Media*> p2(g, serial, pass);
            function_node<Muvra::Media*, continue_msg> sink(g, serial, [&](Muvra::Media* media) {
                checksum(media);
                latencies.add(media);
                Muvra::endMediaUsage(media);
                return continue_msg();
            });
            make_edge(source, limiter);
            make_edge(limiter, p0);
            make_edge(p0, p1);
            make_edge(p1, p2);
            make_edge(p2, sink);
            make_edge(sink, limiter.decrementer());
            source.activate();
            g.wait_for_all();
        });
    };
    warmUp(runOnce);
    latencies.clear();
    RunCost cost(load.get());
    for (auto _ : state)
        runOnce();
    cost.report(state, setup.mediaPerRun);
    state.SetItemsProcessed(int64_t(state.iterations()) * setup.mediaPerRun);
    state.counters["p50_us"] = latencies.percentile(0.50);
    state.counters["p99_us"] = latencies.percentile(0.99);
    load.reset();
}

void pipelineArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"payload", "workers", "loaded"});
    for (int64_t loaded = 0; loaded <= (g_busyThreads > 0 ? 1 : 0); ++loaded)
        for (int64_t payload : {Small, Large})
            for (int64_t workers : {1, 2, 4})
                bench->Args({payload, workers, loaded});
    bench->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

void loadedArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"payload", "workers", "loaded"});
    for (int64_t payload : {Small, Large})
        for (int64_t workers : {1, 2, 4})
            bench->Args({payload, workers, 1});
    bench->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

// Collects the runs so that the ratios can be printed at the end, with the
// peak memory of each pipeline beside them.
class RatioReporter : public benchpeak::Reporter
{
public:
    void printRatios()
    {
        std::printf(
            "\nPer-media time relative to oneTBB's flow graph (target: at most 1.2), and peak memory "
            "(target: at most 1.5 times oneTBB's)\n");
        std::printf("(every stage reads the whole payload in a checksum pass; peak RSS (VmHWM) of a fresh "
                    "process per case):\n");
        printTable(false);
        bool loaded = false;
        for (const auto& entry : m_rates[kTbb])
            loaded = loaded || entry.first.find("/loaded:1") != std::string::npos;
        if (!loaded)
            return;
        std::printf("\nLoaded, beside %u busy threads: per-media time relative to oneTBB's flow graph "
                    "(target: 8 MiB at most 1.3, small at most 2), each rate loaded relative to quiet, and the "
                    "engine with its workers at normal priority like oneTBB's threads:\n",
                    g_busyThreads);
        printTable(true);
    }

protected:
    void caseMeasured(const std::string& name, double rate, bool) override
    {
        const std::string kind = name.substr(0, name.find('/'));
        std::string key = name.substr(name.find('/') + 1);
        key = key.substr(0, key.find("/min_time"));
        m_rates[kind][key] = rate; // the base class has picked median or single run already
        m_names[kind][key] = name;
    }
    // Memory is compared on the quiet cases only.
    bool measuresPeak(const std::string& name) const override { return name.find("/loaded:1") == std::string::npos; }

private:
    static constexpr const char* kEngine = "BM_Muvra";
    static constexpr const char* kCoherent = "BM_MuvraCoherent";
    static constexpr const char* kTbb = "BM_Tbb";
    static constexpr const char* kNormal = "BM_MuvraNormalPriority";

    static std::string key(int64_t payload, int64_t workers, bool loaded)
    {
        return "payload:" + std::to_string(payload) + "/workers:" + std::to_string(workers) +
               "/loaded:" + (loaded ? "1" : "0");
    }

    double rate(const char* kind, const std::string& key) { return m_rates[kind][key]; }
    static double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

    void printTable(bool loaded)
    {
        if (!loaded)
            std::printf("%-22s %14s %8s %14s %8s %14s %10s %10s %10s %8s\n", "case", "engine media/s", "ratio",
                        "coherent", "ratio", "oneTBB media/s", "engine MiB", "coher. MiB", "oneTBB MiB",
                        "RSS rat.");
        else
            std::printf("%-22s %14s %8s %14s %8s %14s %12s %12s %12s %14s %8s\n", "case", "engine media/s",
                        "ratio", "coherent", "ratio", "oneTBB media/s", "engine l/q", "coher. l/q", "oneTBB l/q",
                        "normal prio.", "ratio");
        for (int64_t payload : {Small, Large})
            for (int64_t workers : {1, 2, 4}) {
                const std::string at = key(payload, workers, loaded);
                if (m_rates[kTbb].count(at) == 0)
                    continue;
                const std::string quiet = key(payload, workers, false);
                const double tbb = rate(kTbb, at), engine = rate(kEngine, at), coherent = rate(kCoherent, at);
                const std::string name =
                    std::string(payload == Small ? "small" : "8 MiB") + ", " + std::to_string(workers) +
                    (workers == 1 ? " worker" : " workers");
                std::printf("%-22s %14.0f %8.2f %14.0f %8.2f %14.0f", name.c_str(), engine, ratio(tbb, engine),
                            coherent, ratio(tbb, coherent), tbb);
                if (!loaded) {
                    const double engineMiB = mib(m_names[kEngine][at]);
                    const double coherentMiB = mib(m_names[kCoherent][at]);
                    const double tbbMiB = mib(m_names[kTbb][at]);
                    std::printf(" %10.1f %10.1f %10.1f %8.2f\n", engineMiB, coherentMiB, tbbMiB,
                                ratio(engineMiB, tbbMiB));
                } else {
                    const double normal = rate(kNormal, at);
                    std::printf(" %12.2f %12.2f %12.2f %14.0f %8.2f\n", ratio(engine, rate(kEngine, quiet)),
                                ratio(coherent, rate(kCoherent, quiet)), ratio(tbb, rate(kTbb, quiet)), normal,
                                ratio(tbb, normal));
                }
            }
    }

    double mib(const std::string& name) const
    {
        const long kib = name.empty() ? -1 : peakKiB(name);
        return kib < 0 ? 0.0 : double(kib) / 1024.0;
    }

    std::map<std::string, std::map<std::string, double>> m_rates;
    std::map<std::string, std::map<std::string, std::string>> m_names;
};

// Takes --busy_threads=N out of the arguments before the benchmark library
// sees them; false on a malformed value.
bool takeBusyThreads(int& argc, char** argv)
{
    const std::string flag = "--busy_threads=";
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, flag.size(), flag) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string value = argument.substr(flag.size());
        char* end = nullptr;
        const unsigned long count = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || count > 1024)
            ok = false;
        else
            g_busyThreads = unsigned(count);
    }
    argc = kept;
    argv[argc] = nullptr;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (!takeBusyThreads(argc, argv)) {
        std::fprintf(stderr, "--busy_threads takes a count from 0 to 1024\n");
        return 1;
    }
    benchmark::RegisterBenchmark("BM_Muvra", BM_Muvra)->Apply(pipelineArgs);
    benchmark::RegisterBenchmark("BM_MuvraCoherent", BM_MuvraCoherent)->Apply(pipelineArgs);
    benchmark::RegisterBenchmark("BM_Tbb", BM_Tbb)->Apply(pipelineArgs);
    if (g_busyThreads > 0)
        benchmark::RegisterBenchmark("BM_MuvraNormalPriority", BM_MuvraNormalPriority)->Apply(loadedArgs);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    if (!benchpeak::isChild())
        std::printf("Every stage reads the whole payload (a checksum pass); the source fills it.\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPeakMemory(); // in a child: hands its peak to the parent
    if (!benchpeak::isChild())
        reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
