// Pipeline benchmark: source -> 3 pass-through tasks -> sink, with small
// media and with 8 MiB media, on 1, 2 and 4 workers, on the media graph
// engine and on oneTBB's flow graph (same media objects, same in-flight cap,
// serial nodes).
//
// The pipelines of a case are timed side by side in one process: after a
// warm-up, every repetition runs the same batch of media through each of
// them in turn (the order reversed every other repetition), so that a change
// in the machine's load falls on both sides of a pair alike. The engine's
// per-media time relative to oneTBB's is taken within each repetition and
// printed as the median of the repetitions with the lowest and highest;
// media per second are medians too. Beside them: p50/p99 source-to-sink
// latency, processor time and sleeps per media, and the peak memory (max
// RSS) of each pipeline run alone in a fresh process.
//
// The engine's workers run below normal priority (nice 5), as the receiver
// runs them, and oneTBB's threads at the process's own: every table says
// so, with the nice values read from the threads while each pipeline ran,
// and a change the system refused (raising a priority needs a privilege,
// and the engine ignores a refusal) is reported, not passed over. Both
// sides are checked every time: the engine's workers at the nice value
// asked for, and every other thread (oneTBB's workers, the main and busy
// threads) at the nice value the program started at, so a priority change
// that lands on another thread than the engine's workers fails too. A batch
// is sized from the median of several warm-up runs, and its time printed.
//
// Every case runs twice: on the machine as it is, and loaded, beside busy
// threads that spin for the whole case (--busy_threads=N, by default one per
// processor this process may run on, as its affinity mask says;
// --busy_threads=0 leaves the loaded cases out). Both tables are printed,
// with each pipeline's loaded rate relative to its quiet one.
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
//
// The program fails (exit status 1, the reason printed) when a pipeline's
// sink does not get every media of a run exactly once, the engine's also in
// the order made (its source stops at the first media out of place, so a
// lost one cannot hold the run up; oneTBB's serial nodes do not promise the
// order), or when the engine's workers did not get the priority asked for
// or another thread is not at the process's own: then its figures would be
// at other priorities than they say, and the failure says which threads
// have which nice value. Raising a priority (the normal-priority pipeline of
// the loaded cases, nice 0 after 5) needs CAP_SYS_NICE or an RLIMIT_NICE
// that allows it; --busy_threads=0 leaves those cases out. Before any case
// runs, in every mode, the workers are asked for a level they do not start
// with (and, with loaded cases, for normal priority), so that an engine that
// does not pass the request on fails at once, and a failure names its cause:
// a privilege the process lacks, or a request the engine did not apply.
#include "Percentile.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <tbb/flow_graph.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum Payload { Small = 0, Large = 1 };

// The processors this process may run on: its affinity mask (which taskset
// narrows), not every processor the machine has.
unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

// Busy threads beside a loaded case (--busy_threads).
unsigned g_busyThreads = usableProcessors();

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
            if (pthread_getcpuclockid(thread.native_handle(), &clock) == 0 &&
                clock_gettime(clock, &used) == 0)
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

// The sequence number makeMedia wrote into the media.
uint32_t sequenceOf(const Muvra::Media* media)
{
    uint32_t sequence = 0;
    std::memcpy(&sequence, media->getBuffer(0), sizeof sequence);
    return sequence;
}

// The media a sink has taken in one run: all of them, each once, and when
// ordered in the order the source made them (0, 1, 2 ...). The engine
// delivers in order; oneTBB's serial function nodes do not promise to (a
// media may overtake another between two nodes), so its sink is held to
// each media once only. Used by one (serial) sink.
class Arrivals
{
public:
    Arrivals(bool ordered, uint32_t expected) : m_ordered(ordered), m_seen(ordered ? 0 : expected, false) {}
    void clear()
    {
        m_count = 0;
        m_error.clear();
        std::fill(m_seen.begin(), m_seen.end(), false);
    }
    // False at the first media out of place.
    bool add(uint32_t sequence)
    {
        if (!m_error.empty())
            return false;
        if (m_ordered && sequence != m_count)
            m_error = "media " + std::to_string(sequence) + " arrived when media " + std::to_string(m_count) +
                      " was due (" + (sequence > m_count ? "one lost or overtaken" : "out of order or twice") + ")";
        else if (!m_ordered && (sequence >= m_seen.size() || m_seen[sequence]))
            m_error = "media " + std::to_string(sequence) +
                      (sequence >= m_seen.size() ? " arrived, which was never made" : " arrived twice");
        if (!m_error.empty())
            return false;
        if (!m_ordered)
            m_seen[sequence] = true;
        ++m_count;
        return true;
    }
    // "" when all of expected media came (in order when ordered); else what
    // did not.
    std::string check(uint32_t expected) const
    {
        if (!m_error.empty())
            return m_error;
        if (m_count != expected) {
            std::string missing;
            if (!m_ordered) {
                const auto first = std::find(m_seen.begin(), m_seen.end(), false);
                missing = " (the first missing: media " + std::to_string(first - m_seen.begin()) + ")";
            } else {
                missing = " (the first missing: media " + std::to_string(m_count) + ")";
            }
            return std::to_string(m_count) + " of " + std::to_string(expected) + " media arrived" + missing;
        }
        return std::string();
    }

private:
    bool m_ordered;
    uint32_t m_count = 0;
    std::vector<bool> m_seen; // unordered: by sequence number
    std::string m_error;
};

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

// What a pipeline's timed batches cost beside their time, per media: the
// processor time of the pipeline's threads (the whole process but the busy
// threads), which counts spinning as well as work and is far less swayed by
// other programs than the rate, and the voluntary context switches of the
// process (a thread went to sleep: for a pipeline mostly a hand-off to a
// thread that had to be woken; the busy threads never sleep). Pipelines run
// one at a time, so the process's figures over a batch are that pipeline's.
class RunCost
{
public:
    void begin(BusyLoad* load) { m_start = sample(load); }
    void end(BusyLoad* load, uint64_t media)
    {
        const Sample end = sample(load);
        m_cpuNs += (end.cpuNs - end.busyNs) - (m_start.cpuNs - m_start.busyNs);
        m_switches += end.switches - m_start.switches;
        m_media += media;
    }
    double cpuUsPerMedia() const { return m_media ? double(m_cpuNs) / 1000.0 / double(m_media) : 0.0; }
    double sleepsPerMedia() const { return m_media ? double(m_switches) / double(m_media) : 0.0; }

private:
    struct Sample
    {
        int64_t cpuNs;
        int64_t busyNs;
        long switches;
    };
    static Sample sample(BusyLoad* load)
    {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return Sample{int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec, load ? load->cpuNs() : 0,
                      usage.ru_nvcsw};
    }
    Sample m_start{};
    int64_t m_cpuNs = 0;
    long m_switches = 0;
    uint64_t m_media = 0;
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
    // Adds the other's samples to these and clears the other.
    void take(Latencies& other)
    {
        for (size_t i = 0; i < kBins; ++i)
            m_bins[i] += other.m_bins[i];
        m_count += other.m_count;
        other.clear();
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
    // Set by the sink at a media out of place: the source makes no more.
    std::atomic<bool> failed{false};
    uint32_t produced = 0;
    Latencies latencies;
    Arrivals arrivals{true, 0};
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
        if (m_flow.failed.load())
            return false; // the run has failed: no need to go on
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
        const bool inOrder = m_flow.arrivals.add(sequenceOf(media[0]));
        Muvra::endMediaUsage(media[0]);
        m_flow.inFlight.fetch_sub(1);
        if (!inOrder && !m_flow.failed.exchange(true)) {
            // A source held back by a lost media's place in flight must
            // still see that the run has failed.
            m_flow.starved.store(false);
            m_source->suggestProduction();
        } else if (m_flow.starved.load() && m_flow.starved.exchange(false)) {
            m_source->suggestProduction();
        }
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

// The chain as one engine graph; the engine must have begun. The scheduling
// mode and worker priority are the engine's own settings, set by the caller.
class EngineChain
{
public:
    explicit EngineChain(const Setup& setup)
    {
        m_flow.setup = setup;
        m_source = new BenchSource(m_flow);
        Muvra::Task* last = m_source;
        for (int i = 0; i < 3; ++i) {
            auto* pass = new BenchPass("bench_pass" + std::to_string(i));
            Muvra::connect(last, "out", "out", "in", "in", pass);
            last = pass;
        }
        auto* sink = new BenchSink(m_flow, m_source);
        Muvra::connect(last, "out", "out", "in", "in", sink);
    }
    ~EngineChain() { Muvra::destroy(m_source); }
    EngineChain(const EngineChain&) = delete;
    EngineChain& operator=(const EngineChain&) = delete;

    // One run of the batch: "" when every media arrived in order, else what
    // did not (the chain is not run again then).
    std::string run()
    {
        if (m_flow.failed.load())
            return "an earlier run failed";
        m_flow.arrivals.clear();
        Muvra::start(m_source, &concluded, "");
        Muvra::wait(m_source);
        std::string error = m_flow.arrivals.check(m_flow.setup.mediaPerRun);
        if (!error.empty())
            m_flow.failed.store(true);
        return error;
    }
    Latencies& latencies() { return m_flow.latencies; }

private:
    Flow m_flow;
    BenchSource* m_source = nullptr;
};

// ---------------------------------------------------------------------------
// The same chain on oneTBB's flow graph

class TbbChain
{
public:
    TbbChain(const Setup& setup, int workers)
        : m_setup(setup), m_arena(workers), m_arrivals(false, setup.mediaPerRun)
    {
    }

    // One run of the batch: "" when every media arrived once, else what did not.
    std::string run()
    {
        m_arrivals.clear();
        m_arena.execute([&] {
            using namespace tbb::flow;
            graph g;
            uint32_t produced = 0;
            input_node<Muvra::Media*> source(g, [&](tbb::flow_control& control) -> Muvra::Media* {
                if (produced == m_setup.mediaPerRun) {
                    control.stop();
                    return nullptr;
                }
                return makeMedia(m_setup.bufferBytes, produced++);
            });
            // The input node holds one media ahead of the limiter.
            limiter_node<Muvra::Media*> limiter(g, m_setup.inFlight - 1);
            auto pass = [](Muvra::Media* media) {
                checksum(media);
                return media;
            };
            function_node<Muvra::Media*, Muvra::Media*> p0(g, serial, pass);
            function_node<Muvra::Media*, Muvra::Media*> p1(g, serial, pass);
            function_node<Muvra::Media*, Muvra::Media*> p2(g, serial, pass);
            function_node<Muvra::Media*, continue_msg> sink(g, serial, [&](Muvra::Media* media) {
                checksum(media);
                m_latencies.add(media);
                m_arrivals.add(sequenceOf(media));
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
        return m_arrivals.check(m_setup.mediaPerRun);
    }
    Latencies& latencies() { return m_latencies; }

private:
    Setup m_setup;
    tbb::task_arena m_arena;
    Latencies m_latencies;
    Arrivals m_arrivals;
};

// Runs for at least the length and at least kSizingRuns times, until a run
// fails (returns false); the median seconds of the later half of the runs
// (at least kSizingRuns of them), so that one slow or fast run does not set a
// batch's size.
constexpr size_t kSizingRuns = 5;
template <typename Run> double warmUp(Run run, std::chrono::milliseconds length)
{
    const auto until = std::chrono::steady_clock::now() + length;
    std::vector<double> seconds;
    do {
        const int64_t begin = nowNs();
        if (!run())
            return 0;
        seconds.push_back(double(nowNs() - begin) / 1e9);
    } while (std::chrono::steady_clock::now() < until || seconds.size() < kSizingRuns);
    const size_t later = std::max(kSizingRuns, seconds.size() / 2);
    return QxBench::median(std::vector<double>(seconds.end() - std::ptrdiff_t(later), seconds.end()));
}

// The nice values of this process's threads: the engine's workers (named
// after the scheduler) and all the others (oneTBB's, the main thread, busy
// threads), each as the lowest and highest seen; lowest > highest when none.
struct NiceRange
{
    int lowest = 100, highest = -100;
    void add(int nice)
    {
        lowest = std::min(lowest, nice);
        highest = std::max(highest, nice);
    }
    bool seen() const { return lowest <= highest; }
    std::string text() const
    {
        if (!seen())
            return "?";
        return lowest == highest ? std::to_string(lowest)
                                 : std::to_string(lowest) + ".." + std::to_string(highest);
    }
};

// Which threads have which nice value: per thread name and nice value, how
// many threads.
using NiceGroups = std::map<std::pair<std::string, int>, int>;

void threadNices(NiceRange& workers, NiceRange& others, NiceGroups* groups = nullptr)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        char name[64] = {};
        if (FILE* comm = std::fopen((folder + "/comm").c_str(), "r")) {
            if (!std::fgets(name, sizeof name, comm))
                name[0] = '\0';
            std::fclose(comm);
        }
        // The nice value is the 19th field of stat, the 17th after the
        // name's closing parenthesis.
        char stat[1024] = {};
        if (FILE* file = std::fopen((folder + "/stat").c_str(), "r")) {
            const size_t n = std::fread(stat, 1, sizeof stat - 1, file);
            stat[n] = '\0';
            std::fclose(file);
        }
        const char* at = std::strrchr(stat, ')');
        if (!at)
            continue;
        const char* value = at + 1; // the space before field 3
        for (int field = 3; field < 19 && value; ++field)
            value = std::strchr(value + 1, ' ');
        if (!value)
            continue;
        const int nice = std::atoi(value + 1);
        (std::strncmp(name, "Muvra_Schedule", 14) == 0 ? workers : others).add(nice);
        if (groups) {
            name[std::strcspn(name, "\n")] = '\0';
            ++(*groups)[{name, nice}];
        }
    }
    closedir(tasks);
}

// The nice value this program started at (its main thread's), which
// oneTBB's threads, the main thread and the busy threads keep.
int g_processNice = 0;

// "" when the engine's workers are at nice workersNice and every other
// thread of the process (oneTBB's workers, the main thread, busy threads)
// at the process's own; else which threads have which nice value.
std::string niceMismatch(int workersNice)
{
    NiceRange workers, others;
    NiceGroups groups;
    threadNices(workers, others, &groups);
    const bool workersRight = workers.seen() && workers.lowest == workersNice && workers.highest == workersNice;
    const bool othersRight = !others.seen() || (others.lowest == g_processNice && others.highest == g_processNice);
    if (workersRight && othersRight)
        return std::string();
    std::string seen;
    for (const auto& [key, count] : groups)
        seen += (seen.empty() ? "" : ", ") + std::to_string(count) + " \"" + key.first + "\" at nice " +
                std::to_string(key.second);
    std::string text = "the engine's workers (\"Muvra_Schedule...\") should run at nice " +
                       std::to_string(workersNice) + " and every other thread (oneTBB's workers, the main and busy "
                       "threads) at the process's nice " + std::to_string(g_processNice) + ", but ";
    if (!workersRight)
        text += "the engine's workers run at nice " + workers.text() + (othersRight ? "" : " and ");
    if (!othersRight)
        text += "the other threads run at nice " + others.text();
    return text + " (threads: " + seen + ")";
}

// The engine's worker priority levels (0 ... 6) as nice values, as the
// engine sets them.
constexpr int kNiceOfLevel[7] = {-15, -10, -5, 0, 5, 10, 19};

// Whether this process may raise a thread's priority to nice `nice`:
// CAP_SYS_NICE in its effective set, or an RLIMIT_NICE that reaches it.
bool mayRaiseTo(int nice)
{
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned long long effective = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
        std::fclose(status);
        constexpr int kCapSysNice = 23;
        if (found && (effective >> kCapSysNice) & 1u)
            return true;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return false;
    // The limit is 20 - the lowest nice value allowed.
    return limit.rlim_cur == RLIM_INFINITY || 20 - long(limit.rlim_cur) <= nice;
}

// Why the engine's workers, asked for nice `asked` while at nice `before`,
// did not get it: a lowered priority needs no privilege, and a raised one
// is refused only to a process without it, so in those cases the engine
// did not pass the request on.
std::string priorityCause(int asked, int before)
{
    if (asked >= before)
        return "the engine did not apply the priority asked for: lowering a priority needs no privilege";
    if (mayRaiseTo(asked))
        return "the engine did not apply the priority asked for: this process may raise priorities "
               "(CAP_SYS_NICE or its RLIMIT_NICE)";
    return "setpriority refused, which the engine ignores: raising a priority needs CAP_SYS_NICE or an "
           "RLIMIT_NICE that allows it";
}

// ---------------------------------------------------------------------------
// Every pipeline of a case side by side

enum Pipeline { kEngine = 0, kCoherent, kTbb, kNormal, kPipelines };
constexpr const char* kPipelineNames[kPipelines] = {"engine", "coherent", "oneTBB", "normal prio."};

// Repetitions of a case, and the time one batch of one pipeline lasts about.
constexpr int kRepetitions = 5;
constexpr double kBatchSeconds = 0.25;
// Every task keeps process-time and latency statistics over 2 s: each
// pipeline is warmed up this long before the timed repetitions, so the engine
// graph (which the engine's three settings share) has run for at least 2 s,
// as in a pipeline that has been running a while.
constexpr std::chrono::milliseconds kWarmUp{1200};

struct PipelineFigures
{
    bool measured = false;
    double rate = 0; // media per second, median of the repetitions
    // Per-media time over oneTBB's in the same repetition: the median, the
    // lowest and the highest.
    QxBench::Spread ratio;
    double p50Us = 0, p99Us = 0;
    double cpuUsPerMedia = 0, sleepsPerMedia = 0;
    // Whether the engine's workers were asked for a nice value (not for
    // oneTBB), which, and those the pipeline's threads had while its
    // batches ran: the engine's workers, or for oneTBB every thread but the
    // engine's.
    bool niceSet = false;
    int niceAsked = 0;
    // The nice value the engine's workers had when they were asked.
    int niceBefore = 0;
    NiceRange nice;
    // The seconds of one batch, median of the repetitions.
    double batchSeconds = 0;
    // The engine's workers did not all get the nice value asked for (a
    // refused setpriority, which the engine ignores).
    bool refused() const
    {
        return niceSet && nice.seen() && (nice.lowest != niceAsked || nice.highest != niceAsked);
    }
};

struct CaseFigures
{
    std::array<PipelineFigures, kPipelines> pipelines;
    unsigned runsPerBatch = 0;
    uint64_t mediaPerBatch = 0;
};

// By "payload:P/workers:W/loaded:L".
std::map<std::string, CaseFigures> g_figures;

std::string caseKey(int64_t payload, int64_t workers, bool loaded)
{
    return "payload:" + std::to_string(payload) + "/workers:" + std::to_string(workers) +
           "/loaded:" + (loaded ? "1" : "0");
}

using QxBench::median;

// Why the program fails: a case's media that did not arrive in order, or a
// priority that was refused; the cases after the first failure are not run.
std::vector<std::string> g_failures;

std::string caseName(int64_t payload, int64_t workers);

void BM_SideBySide(benchmark::State& state)
{
    if (!g_failures.empty()) {
        state.SkipWithError("not run: an earlier case failed");
        return;
    }
    const Setup setup = setupFor(state.range(0));
    const int workers = int(state.range(1));
    const bool loaded = state.range(2) != 0;
    std::vector<Pipeline> order{kEngine, kCoherent, kTbb};
    if (loaded)
        order.push_back(kNormal); // its workers at normal priority, like oneTBB's threads
    CaseFigures figures;
    // The case's first failure: a pipeline's media out of place or its
    // workers' priority refused. No pipeline runs after it.
    std::string failure;

    Muvra::begin();
    Muvra::setNumThreads(unsigned(workers));
    {
        EngineChain engine(setup);
        TbbChain tbb(setup, workers);
        std::unique_ptr<BusyLoad> load;
        if (loaded)
            load = std::make_unique<BusyLoad>(g_busyThreads);
        std::array<Latencies, kPipelines> latencies;
        auto levelOf = [](Pipeline pipeline) { return pipeline == kNormal ? 3 : 4; };
        for (Pipeline pipeline : order) {
            figures.pipelines[pipeline].niceSet = pipeline != kTbb;
            figures.pipelines[pipeline].niceAsked = kNiceOfLevel[levelOf(pipeline)];
        }
        // The nice value the engine's workers were last asked for.
        int workersNice = g_processNice;
        auto select = [&](Pipeline pipeline) {
            if (pipeline == kTbb)
                return;
            figures.pipelines[pipeline].niceBefore = workersNice;
            Muvra::setThreadCoherentScheduling(pipeline == kCoherent);
            // The receiver runs its workers below normal (4).
            Muvra::setWorkerThreadPriorities(unsigned(levelOf(pipeline)));
            workersNice = kNiceOfLevel[levelOf(pipeline)];
        };
        const std::string where = caseName(state.range(0), workers) + (loaded ? ", loaded" : ", quiet");
        // The nice values the pipeline's threads have now (after select),
        // and both sides' threads checked: the engine's workers at the nice
        // value last asked for, every other thread at the process's own.
        auto observe = [&](Pipeline pipeline) {
            NiceRange workers, others;
            threadNices(workers, others);
            const NiceRange& seen = pipeline == kTbb ? others : workers;
            PipelineFigures& f = figures.pipelines[pipeline];
            if (seen.seen()) {
                f.nice.add(seen.lowest);
                f.nice.add(seen.highest);
            }
            if (f.refused() && failure.empty())
                failure = where + ", " + kPipelineNames[pipeline] + ": the engine's workers were asked for nice " +
                          std::to_string(f.niceAsked) + " but ran at nice " + f.nice.text() + " (" +
                          priorityCause(f.niceAsked, f.niceBefore) + ")";
            const std::string mismatch = niceMismatch(workersNice);
            if (!mismatch.empty() && failure.empty())
                failure = where + ", " + kPipelineNames[pipeline] + ": " + mismatch;
        };
        // False when the run (or an earlier one) failed.
        auto run = [&](Pipeline pipeline) {
            if (!failure.empty())
                return false;
            const std::string error = pipeline == kTbb ? tbb.run() : engine.run();
            if (!error.empty())
                failure = where + ", " + kPipelineNames[pipeline] + ": " + error;
            return error.empty();
        };
        auto collect = [&](Pipeline pipeline) {
            latencies[pipeline].take(pipeline == kTbb ? tbb.latencies() : engine.latencies());
        };

        // A batch is as many runs as the slowest pipeline's warm-up runs (the
        // median of several) say it needs for about kBatchSeconds, the same
        // for all.
        double slowestRun = 0;
        for (Pipeline pipeline : order) {
            select(pipeline);
            slowestRun = std::max(slowestRun, warmUp([&] { return run(pipeline); }, kWarmUp));
            observe(pipeline);
            collect(pipeline);
            latencies[pipeline].clear();
        }
        figures.runsPerBatch =
            unsigned(std::max(1.0, std::round(kBatchSeconds / std::max(slowestRun, 1e-6))));
        figures.mediaPerBatch = uint64_t(figures.runsPerBatch) * setup.mediaPerRun;

        std::array<std::vector<double>, kPipelines> seconds;
        std::array<RunCost, kPipelines> costs;
        for (auto _ : state) {
            for (int repetition = 0; repetition < kRepetitions && failure.empty(); ++repetition) {
                std::vector<Pipeline> turn = order;
                if (repetition % 2)
                    std::reverse(turn.begin(), turn.end());
                for (Pipeline pipeline : turn) {
                    if (!failure.empty())
                        break;
                    select(pipeline);
                    costs[pipeline].begin(load.get());
                    const int64_t begin = nowNs();
                    for (unsigned i = 0; i < figures.runsPerBatch; ++i)
                        run(pipeline);
                    seconds[pipeline].push_back(double(nowNs() - begin) / 1e9);
                    costs[pipeline].end(load.get(), figures.mediaPerBatch);
                    observe(pipeline);
                    collect(pipeline);
                }
            }
        }
        select(kEngine);

        for (Pipeline pipeline : order) {
            if (!failure.empty())
                break;
            PipelineFigures& out = figures.pipelines[pipeline];
            std::vector<double> rates, ratios;
            for (size_t i = 0; i < seconds[pipeline].size(); ++i) {
                rates.push_back(double(figures.mediaPerBatch) / seconds[pipeline][i]);
                ratios.push_back(seconds[pipeline][i] / seconds[kTbb][i]);
            }
            if (rates.empty())
                continue;
            out.measured = true;
            out.rate = median(rates);
            out.batchSeconds = median(seconds[pipeline]);
            out.ratio = QxBench::spreadOf(ratios);
            out.p50Us = latencies[pipeline].percentile(0.50);
            out.p99Us = latencies[pipeline].percentile(0.99);
            out.cpuUsPerMedia = costs[pipeline].cpuUsPerMedia();
            out.sleepsPerMedia = costs[pipeline].sleepsPerMedia();
        }
        load.reset();
    }
    Muvra::end();
    if (!failure.empty()) {
        g_failures.push_back(failure);
        state.SkipWithError(failure.c_str());
        return;
    }

    state.counters["engine/s"] = figures.pipelines[kEngine].rate;
    state.counters["oneTBB/s"] = figures.pipelines[kTbb].rate;
    state.counters["ratio"] = figures.pipelines[kEngine].ratio.median;
    state.counters["coherent_ratio"] = figures.pipelines[kCoherent].ratio.median;
    state.counters["runs/batch"] = figures.runsPerBatch;
    g_figures[caseKey(state.range(0), workers, loaded)] = figures;
}

void sideBySideArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"payload", "workers", "loaded"});
    for (int64_t loaded = 0; loaded <= (g_busyThreads > 0 ? 1 : 0); ++loaded)
        for (int64_t payload : {Small, Large})
            for (int64_t workers : {1, 2, 4})
                bench->Args({payload, workers, loaded});
    bench->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// ---------------------------------------------------------------------------
// One pipeline alone (quiet), run in a fresh process for its peak memory

void runEngineAlone(benchmark::State& state, bool threadCoherent)
{
    Muvra::begin();
    Muvra::setNumThreads(unsigned(state.range(1)));
    Muvra::setThreadCoherentScheduling(threadCoherent);
    {
        EngineChain chain(setupFor(state.range(0)));
        warmUp([&] { return chain.run().empty(); }, std::chrono::milliseconds(2200));
        for (auto _ : state)
            chain.run();
    }
    Muvra::end();
}

void BM_Muvra(benchmark::State& state)
{
    runEngineAlone(state, false);
}

void BM_MuvraCoherent(benchmark::State& state)
{
    runEngineAlone(state, true);
}

void BM_Tbb(benchmark::State& state)
{
    TbbChain chain(setupFor(state.range(0)), int(state.range(1)));
    warmUp([&] { return chain.run().empty(); }, std::chrono::milliseconds(2200));
    for (auto _ : state)
        chain.run();
}

constexpr const char* kAloneNames[] = {"BM_Muvra", "BM_MuvraCoherent", "BM_Tbb"};

void aloneArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"payload", "workers"});
    for (int64_t payload : {Small, Large})
        for (int64_t workers : {1, 2, 4})
            bench->Args({payload, workers});
}

// ---------------------------------------------------------------------------
// The tables

double ratioOf(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

std::string caseName(int64_t payload, int64_t workers)
{
    return std::string(payload == Small ? "small" : "8 MiB") + ", " + std::to_string(workers) +
           (workers == 1 ? " worker" : " workers");
}

// "0.95 (0.90-1.02)": the median ratio with the lowest and highest.
std::string spread(const PipelineFigures& figures)
{
    return QxBench::spreadText(figures.ratio);
}

// Peak memory in MiB of a fresh process running only the pipeline (index
// into kAloneNames) on the case; 0 when it failed.
double peakMiB(int pipeline, int64_t payload, int64_t workers)
{
    const long kib =
        benchpeak::childPeakKiB(std::string(kAloneNames[pipeline]) + "/payload:" + std::to_string(payload) +
                                "/workers:" + std::to_string(workers));
    return kib < 0 ? 0.0 : double(kib) / 1024.0;
}

// "5/0": the engine's workers' nice value over oneTBB's threads' while they
// ran, with "!" after a refused change.
std::string niceCell(const CaseFigures& figures, Pipeline engineSide)
{
    const PipelineFigures& engine = figures.pipelines[engineSide];
    return engine.nice.text() + (engine.refused() ? "!" : "") + "/" + figures.pipelines[kTbb].nice.text();
}

// The batch time of the case's slowest pipeline, with "*" when it lies
// outside half to twice the aim.
std::string batchCell(const CaseFigures& figures)
{
    double longest = 0;
    for (const PipelineFigures& f : figures.pipelines)
        longest = std::max(longest, f.measured ? f.batchSeconds : 0.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%s", longest,
                  longest < kBatchSeconds / 2 || longest > kBatchSeconds * 2 ? "*" : "");
    return text;
}

// A line for every pipeline of the cases (loaded or quiet) whose workers did
// not get the nice value asked for; the count of them.
int printRefusals(bool loaded)
{
    int count = 0;
    for (int64_t payload : {Small, Large})
        for (int64_t workers : {1, 2, 4}) {
            const auto found = g_figures.find(caseKey(payload, workers, loaded));
            if (found == g_figures.end())
                continue;
            for (int pipeline = 0; pipeline < kPipelines; ++pipeline) {
                const PipelineFigures& f = found->second.pipelines[pipeline];
                if (pipeline == kTbb || !f.measured || !f.refused())
                    continue;
                std::printf("REFUSED: %s, %s: the engine's workers were asked for nice %d but ran at nice %s "
                            "(%s); its figures are at that priority.\n",
                            caseName(payload, workers).c_str(), kPipelineNames[pipeline], f.niceAsked,
                            f.nice.text().c_str(), priorityCause(f.niceAsked, f.niceBefore).c_str());
                ++count;
            }
        }
    return count;
}

void printTables()
{
    if (g_figures.empty())
        return;
    std::printf(
        "\nPer-media time relative to oneTBB's flow graph, timed side by side: every repetition runs "
        "the same batch of media through each pipeline in turn; the ratio is the median of %d "
        "repetitions' ratios (pipeline's time over oneTBB's in the same repetition) with the lowest "
        "and highest (target: at most 1.2). Media per second are medians of the repetitions. Peak "
        "memory (target: at most 1.5 times oneTBB's): peak RSS (VmHWM) of a fresh process running that "
        "pipeline alone.\n",
        kRepetitions);
    std::printf(
        "Not the same priority: the engine's workers (engine and coherent) run at nice %d, as the "
        "receiver runs them (level 4, below normal), oneTBB's threads at the process's own; nice e/t: "
        "the engine's workers' nice over oneTBB's threads' as read while each ran (\"!\": not the value "
        "asked for). media/b: media per batch, sized from the median of %zu or more warm-up runs of the "
        "slowest pipeline for about %.2f s; batch s: its median batch time (\"*\": outside half to twice "
        "that).\n",
        kNiceOfLevel[4], kSizingRuns, kBatchSeconds);
    std::printf("%-18s %8s %8s %9s %14s %18s %14s %18s %14s %10s %10s %10s %8s\n", "case", "media/b",
                "batch s", "nice e/t", "engine media/s", "ratio (min-max)", "coherent", "ratio (min-max)",
                "oneTBB media/s", "engine MiB", "coher. MiB", "oneTBB MiB", "RSS rat.");
    for (int64_t payload : {Small, Large})
        for (int64_t workers : {1, 2, 4}) {
            const auto found = g_figures.find(caseKey(payload, workers, false));
            if (found == g_figures.end())
                continue;
            const auto& p = found->second.pipelines;
            const double engineMiB = peakMiB(0, payload, workers);
            const double coherentMiB = peakMiB(1, payload, workers);
            const double tbbMiB = peakMiB(2, payload, workers);
            std::printf("%-18s %8llu %8s %9s %14.0f %18s %14.0f %18s %14.0f %10.1f %10.1f %10.1f %8.2f\n",
                        caseName(payload, workers).c_str(), (unsigned long long)found->second.mediaPerBatch,
                        batchCell(found->second).c_str(), niceCell(found->second, kEngine).c_str(),
                        p[kEngine].rate, spread(p[kEngine]).c_str(), p[kCoherent].rate,
                        spread(p[kCoherent]).c_str(), p[kTbb].rate, engineMiB, coherentMiB, tbbMiB,
                        ratioOf(engineMiB, tbbMiB));
            std::fflush(stdout);
        }
    printRefusals(false);

    bool loaded = false;
    for (const auto& entry : g_figures)
        loaded = loaded || entry.first.find("/loaded:1") != std::string::npos;
    if (loaded) {
        std::printf(
            "\nLoaded, beside %u busy threads: per-media time relative to oneTBB's flow graph, side by "
            "side as above (target: 8 MiB at most 1.3, small at most 2), each median rate loaded "
            "relative to the quiet case's, and the engine with its workers asked for normal priority "
            "(nice %d) like oneTBB's threads. nice e/t as above for the engine's usual workers (nice %d) "
            "and for the normal-priority ones (\"!\": the change was refused and they stayed as they "
            "were; see REFUSED below):\n",
            g_busyThreads, kNiceOfLevel[3], kNiceOfLevel[4]);
        std::printf("%-18s %8s %9s %14s %18s %14s %18s %14s %10s %10s %10s %9s %14s %18s\n", "case", "batch s",
                    "nice e/t", "engine media/s", "ratio (min-max)", "coherent", "ratio (min-max)",
                    "oneTBB media/s", "engine l/q", "coher. l/q", "oneTBB l/q", "nice n/t", "normal prio.",
                    "ratio (min-max)");
        for (int64_t payload : {Small, Large})
            for (int64_t workers : {1, 2, 4}) {
                const auto found = g_figures.find(caseKey(payload, workers, true));
                if (found == g_figures.end())
                    continue;
                const auto& p = found->second.pipelines;
                const auto quiet = g_figures.find(caseKey(payload, workers, false));
                auto lq = [&](Pipeline pipeline) {
                    return quiet == g_figures.end()
                               ? 0.0
                               : ratioOf(p[pipeline].rate, quiet->second.pipelines[pipeline].rate);
                };
                std::printf("%-18s %8s %9s %14.0f %18s %14.0f %18s %14.0f %10.2f %10.2f %10.2f %9s %14.0f %18s\n",
                            caseName(payload, workers).c_str(), batchCell(found->second).c_str(),
                            niceCell(found->second, kEngine).c_str(), p[kEngine].rate,
                            spread(p[kEngine]).c_str(), p[kCoherent].rate, spread(p[kCoherent]).c_str(),
                            p[kTbb].rate, lq(kEngine), lq(kCoherent), lq(kTbb),
                            niceCell(found->second, kNormal).c_str(), p[kNormal].rate,
                            spread(p[kNormal]).c_str());
            }
        printRefusals(true);
    }

    std::printf(
        "\nLatency (source to sink, histogram bin edges) and cost per media of every pipeline over its "
        "timed batches (processor time of the process but the busy threads; voluntary context "
        "switches; nice: of the engine's workers, or of oneTBB's threads, while it ran, \"!\" when not the value asked for):\n");
    std::printf("%-18s %-7s %-13s %6s %14s %10s %10s %12s %12s\n", "case", "load", "pipeline", "nice",
                "media/s", "p50 us", "p99 us", "cpu us/media", "sleeps/media");
    for (int loadedCase = 0; loadedCase <= 1; ++loadedCase)
        for (int64_t payload : {Small, Large})
            for (int64_t workers : {1, 2, 4}) {
                const auto found = g_figures.find(caseKey(payload, workers, loadedCase != 0));
                if (found == g_figures.end())
                    continue;
                for (int pipeline = 0; pipeline < kPipelines; ++pipeline) {
                    const PipelineFigures& f = found->second.pipelines[pipeline];
                    if (!f.measured)
                        continue;
                    std::printf("%-18s %-7s %-13s %6s %14.0f %10.1f %10.1f %12.2f %12.3f\n",
                                caseName(payload, workers).c_str(), loadedCase ? "loaded" : "quiet",
                                kPipelineNames[pipeline], (f.nice.text() + (f.refused() ? "!" : "")).c_str(),
                                f.rate, f.p50Us, f.p99Us, f.cpuUsPerMedia,
                                f.sleepsPerMedia);
                }
            }
}

// "" when the engine's workers take the priorities they are asked for and
// every other thread stays at the process's own nice value; else which
// threads have which, and why. Tried on a short chain before any case runs,
// in every mode, so that a wrong priority fails the program at once. The
// workers start at nice 5 (level 4, as the receiver runs them), so they are
// first asked for nice 10 (level 5), a level they do not start with and
// that needs no privilege: an engine that passes no request on fails here
// in every mode. When loaded cases run, they are then asked for normal
// priority (level 3, nice 0), which those cases use.
std::string priorityRefusal()
{
    std::string refusal;
    Muvra::begin();
    Muvra::setNumThreads(1);
    {
        EngineChain chain(Setup{64, 4, 64});
        // The workers' nice value as they start.
        int before = kNiceOfLevel[4];
        std::vector<unsigned> levels{5u};
        if (g_busyThreads > 0)
            levels.push_back(3u);
        for (unsigned level : levels) {
            Muvra::setWorkerThreadPriorities(level);
            const std::string error = chain.run();
            if (!error.empty()) {
                refusal = "the priority check's chain: " + error;
                break;
            }
            const std::string mismatch = niceMismatch(kNiceOfLevel[level]);
            if (!mismatch.empty()) {
                refusal = "asked for nice " + std::to_string(kNiceOfLevel[level]) + " for the engine's workers, " +
                          mismatch + " (" + priorityCause(kNiceOfLevel[level], before) + ")";
                if (level == 3u && !mayRaiseTo(kNiceOfLevel[level]))
                    refusal += "; --busy_threads=0 leaves out the loaded cases, which ask for normal priority";
                break;
            }
            before = kNiceOfLevel[level];
        }
    }
    Muvra::end();
    return refusal;
}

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
    // A fresh process asked for its peak memory runs one pipeline alone.
    if (benchpeak::isChild()) {
        benchmark::RegisterBenchmark(kAloneNames[0], BM_Muvra)->Apply(aloneArgs);
        benchmark::RegisterBenchmark(kAloneNames[1], BM_MuvraCoherent)->Apply(aloneArgs);
        benchmark::RegisterBenchmark(kAloneNames[2], BM_Tbb)->Apply(aloneArgs);
    } else {
        benchmark::RegisterBenchmark("BM_SideBySide", BM_SideBySide)->Apply(sideBySideArgs);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::Reporter reporter;
    if (!benchpeak::isChild())
        std::printf(
            "Every stage reads the whole payload (a checksum pass); the source fills it. %u processors "
            "usable (affinity mask).\n",
            usableProcessors());
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, 0);
    g_processNice = errno == 0 ? processNice : 0;
    if (!benchpeak::isChild()) {
        const std::string refusal = priorityRefusal();
        if (!refusal.empty()) {
            std::printf("FAILED: %s.\n", refusal.c_str());
            benchmark::Shutdown();
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (benchpeak::isChild())
        reporter.printPeakMemory(); // hands this process's peak to the parent
    else
        printTables();
    benchmark::Shutdown();
    if (benchpeak::isChild())
        return 0;
    for (const std::string& failure : g_failures)
        std::printf("FAILED: %s.\n", failure.c_str());
    return g_failures.empty() ? 0 : 1;
}
