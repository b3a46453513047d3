// A burst of error reports: 200 asynchronous reports posted in a row from
// the GUI thread, then the event loop runs until every box is on screen
// (offscreen). Each box runs its own nested event loop, and the next posted
// report is shown from inside it, so the boxes nest: the benchmark reports
// that nesting depth, the time until all boxes are shown and (in a fresh
// process per case) the peak memory. The boxes are then closed, innermost
// first, and the loops unwind.
#include "PeakMemory.h"

#include "app/StartupOptions.h"
#include "core/CustomEventInvoker.h"
#include "ui/ErrorHandler.h"
#include "ui/KvMessageBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kReports = 200;

// Counts the message boxes as they are shown and as they go; once all of a
// burst are shown, closes them, the innermost first.
class BurstWatcher : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* box = qobject_cast<KvMessageBox*>(watched);
        if (!box || m_seen.contains(box))
            return false;
        m_seen.push_back(box);
        m_open.push_back(box);
        connect(box, &QObject::destroyed, this, [this, box] { m_open.removeAll(box); });
        m_depth = std::max(m_depth, static_cast<int>(m_open.size()));
        if (m_seen.size() == m_expected) {
            m_allShown = std::chrono::steady_clock::now();
            QTimer::singleShot(0, this, [this] { closeAll(); });
        }
        return false;
    }

    void start(int expected)
    {
        m_expected = expected;
        m_seen.clear();
        m_open.clear();
        m_depth = 0;
    }
    int depth() const { return m_depth; }
    int shown() const { return static_cast<int>(m_seen.size()); }
    bool allClosed() const { return m_open.isEmpty(); }
    std::chrono::steady_clock::time_point allShown() const { return m_allShown; }

private:
    void closeAll()
    {
        for (int i = m_open.size() - 1; i >= 0; --i)
            if (KvMessageBox* box = m_open.at(i))
                box->close();
    }

    int m_expected = 0;
    QList<KvMessageBox*> m_seen;
    QList<KvMessageBox*> m_open;
    int m_depth = 0;
    std::chrono::steady_clock::time_point m_allShown;
};

void BM_ErrorBurst(benchmark::State& state)
{
    Receiver::StartupOptions::instance().errorDialogsShown.store(true);
    BurstWatcher watcher;
    qApp->installEventFilter(&watcher);
    int depth = 0;
    bool complete = true;
    for (auto _ : state) {
        watcher.start(kReports);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kReports; ++i)
            Receiver::ErrorHandler::reportError(1, nullptr, true);
        // The first report's box runs the loop that shows the next one, and
        // so on; this returns once all have been closed again.
        for (int round = 0; round < 1000 && !(watcher.shown() == kReports && watcher.allClosed()); ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (watcher.shown() != kReports) {
            complete = false;
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(watcher.allShown() - start).count());
        depth = std::max(depth, watcher.depth());
    }
    qApp->removeEventFilter(&watcher);
    if (!complete) {
        state.SkipWithError("not every report was shown");
        return;
    }
    state.counters["nesting_depth"] = depth;
    state.SetItemsProcessed(state.iterations() * kReports);
}
BENCHMARK(BM_ErrorBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    Utilities::initMainThreadId();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::Reporter reporter;
    if (!benchpeak::isChild())
        std::printf("%d asynchronous error reports in a row, shown offscreen; time until all are shown.\n",
                    kReports);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPeakMemory(); // in a child: hands its peak to the parent
    benchmark::Shutdown();
    return 0;
}
