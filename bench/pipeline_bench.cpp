// Pipeline benchmark: source -> 3 pass-through tasks -> sink, with small
// media and with 8 MiB media, on 1, 2 and 4 workers, on the media graph
// engine and on oneTBB's flow graph (same media objects, same in-flight cap,
// serial nodes). Reports media per second and p50/p99 source-to-sink latency,
// then the per-media time of the engine relative to oneTBB, and the peak
// memory (max RSS) of each case run alone in a fresh process.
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
#include <tbb/flow_graph.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

enum Payload { Small = 0, Large = 1 };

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

// Source-to-sink latencies in microseconds, collected by the (serial) sink.
struct Latencies
{
    std::vector<double> samples;
    void add(const Muvra::Media* media) { samples.push_back((nowNs() - media->getTimestamp()) / 1000.0); }
    double percentile(double p)
    {
        if (samples.empty())
            return 0;
        std::sort(samples.begin(), samples.end());
        return samples[std::min(samples.size() - 1, (size_t)(p * (double)samples.size()))];
    }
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

void runMuvra(benchmark::State& state, bool threadCoherent)
{
    Flow flow;
    flow.setup = setupFor(state.range(0));
    Muvra::begin();
    Muvra::setNumThreads((unsigned)state.range(1));
    Muvra::setThreadCoherentScheduling(threadCoherent);
    auto* source = new BenchSource(flow);
    Muvra::Task* last = source;
    for (int i = 0; i < 3; ++i) {
        auto* pass = new BenchPass("bench_pass" + std::to_string(i));
        Muvra::connect(last, "out", "out", "in", "in", pass);
        last = pass;
    }
    auto* sink = new BenchSink(flow, source);
    Muvra::connect(last, "out", "out", "in", "in", sink);
    flow.latencies.samples.reserve(size_t(flow.setup.mediaPerRun) * 64);

    auto runOnce = [&] {
        Muvra::start(source, &concluded, "");
        Muvra::wait(source);
    };
    // Every task keeps process-time and latency statistics over 2 s: measure
    // once that window is full, as in a pipeline that has been running a while.
    warmUp(runOnce);
    flow.latencies.samples.clear();
    for (auto _ : state)
        runOnce();
    state.SetItemsProcessed(int64_t(state.iterations()) * flow.setup.mediaPerRun);
    state.counters["p50_us"] = flow.latencies.percentile(0.50);
    state.counters["p99_us"] = flow.latencies.percentile(0.99);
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

// ---------------------------------------------------------------------------
// The same chain on oneTBB's flow graph

void BM_Tbb(benchmark::State& state)
{
    const Setup setup = setupFor(state.range(0));
    tbb::task_arena arena((int)state.range(1));
    Latencies latencies;
    latencies.samples.reserve(size_t(setup.mediaPerRun) * 64);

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
            limiter_node<Muvra::Media*> limiter(g, setup.inFlight);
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
    latencies.samples.clear();
    for (auto _ : state)
        runOnce();
    state.SetItemsProcessed(int64_t(state.iterations()) * setup.mediaPerRun);
    state.counters["p50_us"] = latencies.percentile(0.50);
    state.counters["p99_us"] = latencies.percentile(0.99);
}

void pipelineArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"payload", "workers"});
    for (int64_t payload : {Small, Large})
        for (int64_t workers : {1, 2, 4})
            bench->Args({payload, workers});
    bench->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Muvra)->Apply(pipelineArgs);
BENCHMARK(BM_MuvraCoherent)->Apply(pipelineArgs);
BENCHMARK(BM_Tbb)->Apply(pipelineArgs);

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
        std::printf("%-22s %14s %8s %14s %8s %14s %10s %10s %10s %8s\n", "case", "engine media/s", "ratio",
                    "coherent", "ratio", "oneTBB media/s", "engine MiB", "coher. MiB", "oneTBB MiB",
                    "RSS rat.");
        for (const auto& entry : m_rates["BM_Tbb"]) {
            const double tbb = entry.second;
            const double engine = m_rates["BM_Muvra"][entry.first];
            const double coherent = m_rates["BM_MuvraCoherent"][entry.first];
            const double engineMiB = mib(m_names["BM_Muvra"][entry.first]);
            const double coherentMiB = mib(m_names["BM_MuvraCoherent"][entry.first]);
            const double tbbMiB = mib(m_names["BM_Tbb"][entry.first]);
            std::printf("%-22s %14.0f %8.2f %14.0f %8.2f %14.0f %10.1f %10.1f %10.1f %8.2f\n",
                        entry.first.c_str(), engine, engine > 0 ? tbb / engine : 0.0, coherent,
                        coherent > 0 ? tbb / coherent : 0.0, tbb, engineMiB, coherentMiB, tbbMiB,
                        tbbMiB > 0 ? engineMiB / tbbMiB : 0.0);
        }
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

private:
    double mib(const std::string& name) const
    {
        const long kib = name.empty() ? -1 : peakKiB(name);
        return kib < 0 ? 0.0 : double(kib) / 1024.0;
    }

    std::map<std::string, std::map<std::string, double>> m_rates;
    std::map<std::string, std::map<std::string, std::string>> m_names;
};

} // namespace

int main(int argc, char** argv)
{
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
