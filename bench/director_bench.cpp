// Ten scripted sessions emit from their own threads; the time from a session
// slot's post to the director's handling on the GUI thread (a codec change:
// posted event, customEvent, handler refresh), p50 and p99 in microseconds,
// next to a plain queued Qt signal from the same threads to an object on the
// GUI thread, measured in the same run. Target: at most 1.5 times the queued
// signal at p50 and p99.
#include "DirectorDoubles.h"

#include "app/UserProperties.h"
#include "core/CustomEventInvoker.h"
#include "core/Singleton.h"
#include "core/ZindraRegistry.h"
#include "director/UIDirector.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace DirectorTest;

constexpr int kSessions = 10;
constexpr int kPerSession = 200;

// Send times in posting order; each handling takes the oldest.
struct Fifo
{
    std::mutex mutex;
    std::deque<Clock::time_point> sent;
    std::condition_variable changed;
    std::vector<double> latenciesUs;
    int posted = 0;
    int handled = 0;

    void handled1()
    {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            latenciesUs.push_back(std::chrono::duration<double, std::micro>(now - sent.front()).count());
            sent.pop_front();
            ++handled;
        }
        changed.notify_all();
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// Handler refreshes of a codec change mark the handling.
class TimingHandlers : public Receiver::IDirectorHandlers
{
public:
    explicit TimingHandlers(Fifo& fifo) : m_fifo(fifo) {}
    void applyValue(const char* handler, const char*) override
    {
        if (std::string(handler) == "ExperienceModeHandler")
            m_fifo.handled1();
    }
    void enableUi(const char*, bool) override {}
    void bindPropertyHandlers() override {}
    void unbindPropertyHandlers() override {}
    void applyDisplayViewWindowSettings(Receiver::IDisplayViewWindow*) override {}

private:
    Fifo& m_fifo;
};

class Receiver_ : public QObject
{
    Q_OBJECT
public:
    explicit Receiver_(Fifo& fifo) : m_fifo(fifo) {}
public Q_SLOTS:
    void slotTick() { m_fifo.handled1(); }

private:
    Fifo& m_fifo;
};

class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void tick();
};

// Each session thread sends its share, one at a time: it sends the next once
// its previous one has been handled, so at most ten are in flight and the
// figure is the hand-over, not a backlog. Posting and recording are one step.
template <class Send>
void runThreads(Fifo& fifo, const Send& send)
{
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < kPerSession; ++i) {
                std::unique_lock<std::mutex> lock(fifo.mutex);
                fifo.sent.push_back(Clock::now());
                send(s);
                const int mine = ++fifo.posted;
                fifo.changed.wait(lock, [&] { return fifo.handled >= mine; });
            }
        });
    const int total = kSessions * kPerSession;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::lock_guard<std::mutex> lock(fifo.mutex);
        if (fifo.handled >= total)
            break;
    }
    for (auto& thread : threads)
        thread.join();
}

void BM_DirectorEventLatency(benchmark::State& state)
{
    std::vector<double> director, queued;
    for (auto _ : state) {
        Fifo directorFifo;
        CallLog log;
        auto sessions = std::make_shared<FakeSessionServices>(log);
        Receiver::UIDirectorParts parts;
        parts.sessions = sessions;
        parts.windows = std::make_shared<FakeWindowFactory>(log);
        parts.ui = std::make_shared<FakeUi>(log);
        parts.commands = std::make_shared<FakeCommands>(log);
        parts.errors = std::make_shared<FakeErrors>(log);
        parts.handlers = std::make_shared<TimingHandlers>(directorFifo);
        parts.input = std::make_shared<FakeInputSystems>(log);
        parts.devices = std::make_shared<FakeDevices>(log);
        parts.prompts = std::make_shared<FakePrompts>(log);
        parts.udpStatisticsProvider = std::make_shared<FakeUdpProvider>();
        FakeApplication application;
        auto uiDirector = Receiver::UIDirector::createInstance(kSessions, nullptr, &application, false, parts);
        runThreads(directorFifo, [&](int s) { Q_EMIT sessions->sessions[s]->signalCodecChanged(*sessions->sessions[s]); });
        Zindra::ZindraRegistry::instance()->remove("UIDirector");
        uiDirector.reset();

        Fifo queuedFifo;
        Receiver_ target(queuedFifo);
        Emitter emitter;
        QObject::connect(&emitter, &Emitter::tick, &target, &Receiver_::slotTick, Qt::QueuedConnection);
        runThreads(queuedFifo, [&](int) { Q_EMIT emitter.tick(); });

        director.insert(director.end(), directorFifo.latenciesUs.begin(), directorFifo.latenciesUs.end());
        queued.insert(queued.end(), queuedFifo.latenciesUs.begin(), queuedFifo.latenciesUs.end());
    }
    state.counters["director_p50_us"] = percentile(director, 0.5);
    state.counters["director_p99_us"] = percentile(director, 0.99);
    state.counters["queued_p50_us"] = percentile(queued, 0.5);
    state.counters["queued_p99_us"] = percentile(queued, 0.99);
    state.counters["p50_ratio"] = percentile(director, 0.5) / std::max(1e-9, percentile(queued, 0.5));
    state.counters["p99_ratio"] = percentile(director, 0.99) / std::max(1e-9, percentile(queued, 0.99));
}

BENCHMARK(BM_DirectorEventLatency)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, false,
                                    [] { Utilities::Singleton<Receiver::UserProperties>::instance(); });
}

#include "director_bench.moc"
