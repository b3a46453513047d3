// What the gesture states keep across mode switches and mapping reloads. The
// input system's router operator switches a view between the mapping mode
// and the virtual mouse and reloads the user's gesture mappings (a scripted
// mapping in the object registry) through its real states, mapping
// controllers, recognizer factory and response factory, offscreen:
//   Switches  N round trips mapping mode -> virtual mouse -> mapping mode,
//   Reloads   N reloads of the mappings while the mapping mode is active.
// Against the state after the first activation of both states and the first
// load of the mappings, each case reports as counters
//   recognizers_live   recognizer objects alive (Qt owns the registered ones),
//   types_registered   gesture types the states' controllers hold,
//   table_entries      responses in the states' tables,
//   highest_type       the highest gesture type the controllers hold (Qt
//                      numbers each registration anew, so this grows with
//                      the reloads while the types held do not),
//   heap_kib           heap bytes in use (malloc's count),
// each as the value after the first activation (_first) and after the runs
// (_after). Afterwards every case runs again in a fresh process for its peak
// memory: the cases of 1 and of 1,000 should show the same.
#include "QtBenchmarkMain.h"
#include "core/CustomEventInvoker.h"
#include "gestures/GestureFactory.h"
#include "input/GestureMappingController.h"
#include "input/GestureStatesOfOneView.h"
#include "support/CountedGestureRecognizer.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Receiver;

struct Counts
{
    int recognizers = 0;
    int types = 0;
    int entries = 0;
    int highestType = 0;
    double heapKiB = 0;
};

double heapInUseKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024.0;
}

// The two gesture states of one view behind the router operator.
class Stage
{
public:
    Stage() : m_states(&m_view) { m_states.activate(); }

    void switchOnce() { m_states.switchOnce(); }
    void reload() { m_states.reload(); }
    bool bothStatesActivated() const { return m_states.bothStatesRegistered(); }

    Counts counts() const
    {
        static const Qt::GestureState kStates[] = {Qt::GestureStarted, Qt::GestureUpdated,
                                                   Qt::GestureFinished, Qt::GestureCanceled};
        Counts counts;
        counts.recognizers = QxTest::CountedGestureRecognizer::liveCount();
        counts.types = m_states.typesRegistered();
        for (const GestureMappingController* controller : m_states.controllers) {
            for (const auto& entry : controller->recognizerIds())
                counts.highestType = std::max(counts.highestType, entry.first);
            for (int id = 0; id < GestureFactory::kGestureIdCount; ++id)
                for (Qt::GestureState state : kStates)
                    counts.entries += controller->response(id, state) ? 1 : 0;
        }
        counts.heapKiB = heapInUseKiB();
        return counts;
    }

private:
    QWidget m_view;
    QxInputTest::GestureStatesOfOneView m_states;
};

void report(benchmark::State& state, const Counts& first, const Counts& after)
{
    state.counters["recognizers_live_first"] = first.recognizers;
    state.counters["recognizers_live_after"] = after.recognizers;
    state.counters["types_registered_first"] = first.types;
    state.counters["types_registered_after"] = after.types;
    state.counters["table_entries_first"] = first.entries;
    state.counters["table_entries_after"] = after.entries;
    state.counters["highest_type_first"] = first.highestType;
    state.counters["highest_type_after"] = after.highestType;
    state.counters["heap_kib_first"] = first.heapKiB;
    state.counters["heap_kib_after"] = after.heapKiB;
}

template <typename Step> void run(benchmark::State& state, Step step)
{
    Stage stage;
    if (!stage.bothStatesActivated()) {
        state.SkipWithError("a gesture state registered no recognizers");
        return;
    }
    const Counts first = stage.counts();
    const int rounds = int(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < rounds; ++i)
            step(stage);
    state.SetItemsProcessed(int64_t(state.iterations()) * rounds);
    report(state, first, stage.counts());
}

void Switches(benchmark::State& state)
{
    run(state, [](Stage& stage) { stage.switchOnce(); });
}
void Reloads(benchmark::State& state)
{
    run(state, [](Stage& stage) { stage.reload(); });
}

// One iteration each: the counts hold for exactly N steps.
BENCHMARK(Switches)->Arg(1)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Reloads)->Arg(1)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchpeak::Reporter reporter;
    return QxBench::runOffscreenQtBenchmarks(argc, argv, reporter, [&] { reporter.printPeakMemory(); });
}
