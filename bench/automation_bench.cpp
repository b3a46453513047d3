// The automation servers' hand-over of work to the GUI thread, in one
// process on one steady clock: the main thread runs the Qt event loop as the
// GUI thread, a worker thread stands in for a dispatch thread of a client.
//   - hand-over: a work object with empty work (the core library's
//     CustomEventObject: built on the heap, posted, waited for, released)
//     from the worker to the GUI thread and back, p50 and p99 over 10 000
//     calls, as multiples of QMetaObject::invokeMethod with
//     Qt::BlockingQueuedConnection and the same empty work between the same
//     two threads, measured in the same run. Target: p50 and p99 <= 1.5x.
// The two kinds of call alternate call by call, so that both see the same
// state of the machine (other processes' load comes in bursts).
#include "Percentile.h"

#include "core/CustomEventInvoker.h"
#include "core/CustomEventObject.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr int kWarmUp = 500;

// The empty work on the GUI thread.
class EmptyWork : public Utilities::CustomEventObject
{
protected:
    void run() override {}
};

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void handOver()
{
    auto work = Utilities::CustomEventObject::create<EmptyWork>();
    work->post(new QEvent(kWorkEvent));
    if (!work->waitForDone())
        throw std::runtime_error("the GUI thread did not run the work");
}

void invokeBlocking(QObject* onGuiThread)
{
    if (!QMetaObject::invokeMethod(onGuiThread, [] {}, Qt::BlockingQueuedConnection))
        throw std::runtime_error("invokeMethod failed");
}

template <class Call> void timeCalls(int count, Call call, std::vector<double>& times)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

struct Results
{
    std::vector<double> handOver;
    std::vector<double> blocking;
};

Results measure(QObject* onGuiThread)
{
    Results results;
    results.handOver.reserve(kCalls);
    results.blocking.reserve(kCalls);
    std::vector<double> discarded;
    timeCalls(kWarmUp, handOver, discarded);
    timeCalls(kWarmUp, [&] { invokeBlocking(onGuiThread); }, discarded);
    for (int i = 0; i < kCalls; ++i) {
        timeCalls(1, handOver, results.handOver);
        timeCalls(1, [&] { invokeBlocking(onGuiThread); }, results.blocking);
    }
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    Utilities::initMainThreadId();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QObject onGuiThread;

    Results results;
    std::string failure;
    std::thread worker([&] {
        try {
            results = measure(&onGuiThread);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    if (!failure.empty()) {
        std::fprintf(stderr, "automation_bench: %s\n", failure.c_str());
        return 1;
    }

    const double handP50 = QxBench::percentile(results.handOver, 0.5);
    const double handP99 = QxBench::percentile(results.handOver, 0.99);
    const double blockP50 = QxBench::percentile(results.blocking, 0.5);
    const double blockP99 = QxBench::percentile(results.blocking, 0.99);
    std::printf("Worker thread -> GUI thread -> worker, empty work, %d calls each (microseconds)\n", kCalls);
    std::printf("  %-52s p50 %8.1f   p99 %8.1f\n", "invokeMethod, BlockingQueuedConnection", blockP50, blockP99);
    std::printf("  %-52s p50 %8.1f   p99 %8.1f   p50 %.2fx, p99 %.2fx (target <= 1.5x)\n",
                "work object (post, waitForDone, release)", handP50, handP99, handP50 / blockP50,
                handP99 / blockP99);
    return 0;
}
