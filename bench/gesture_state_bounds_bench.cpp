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
//   highest_type       the highest gesture type Qt handed out,
//   heap_kib           heap bytes in use (malloc's count),
// each as the value after the first activation (_first) and after the runs
// (_after). Afterwards every case runs again in a fresh process for its peak
// memory: the cases of 1 and of 1,000 should show the same.
#include "core/CustomEventInvoker.h"
#include "display/InputRouter.h"
#include "gestures/GestureFactory.h"
#include "input/GestureControllerStack.h"
#include "input/GestureInputIgnored.h"
#include "input/GestureInputMappingMode.h"
#include "input/GestureInputVirtualMouse.h"
#include "input/GestureMappingController.h"
#include "input/GestureMappingParts.h"
#include "input/GestureResponseFactory.h"
#include "input/InputRouterOperator.h"
#include "support/ScriptedGestureMapping.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGestureRecognizer>
#include <QWidget>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Receiver;

// Counts the recognizer objects alive; passes everything to the factory's
// recognizer it wraps.
class CountedRecognizer : public QGestureRecognizer
{
public:
    explicit CountedRecognizer(QGestureRecognizer* inner) : m_inner(inner) { ++s_live; }
    ~CountedRecognizer() override { --s_live; }

    QGesture* create(QObject* target) override { return m_inner->create(target); }
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override
    {
        return m_inner->recognize(gesture, watched, event);
    }
    void reset(QGesture* gesture) override { m_inner->reset(gesture); }

    static int live() { return s_live; }

private:
    std::unique_ptr<QGestureRecognizer> m_inner;
    static int s_live;
};

int CountedRecognizer::s_live = 0;

class CountedRecognizerFactory : public IGestureRecognizerFactory
{
public:
    QGestureRecognizer* createRecognizer(int gestureId) override
    {
        QGestureRecognizer* inner = m_factory.createRecognizer(gestureId);
        return inner ? new CountedRecognizer(inner) : nullptr;
    }

private:
    GestureFactory m_factory;
};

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

// The router operator with the two gesture states of one view, as the input
// system's factory wires them, the states' controllers kept to be counted.
class Stage
{
public:
    Stage()
    {
        GestureMappingParts parts;
        parts.makeController = [this](const std::shared_ptr<InputSystemFacade>& facade, QWidget* widget,
                                      GestureMappingState& owner) {
            auto controller = std::make_shared<GestureMappingController>(facade, widget, &owner);
            m_controllers.push_back(controller.get());
            return controller;
        };
        parts.recognizers = std::make_shared<CountedRecognizerFactory>();
        parts.responses = std::make_shared<GestureResponseFactory>();
        m_mappingMode = std::make_shared<GestureInputMappingMode>(nullptr, &m_view, parts);
        m_virtualMouse = std::make_shared<GestureInputVirtualMouse>(nullptr, &m_view, parts);
        m_ignored = std::make_shared<GestureInputIgnored>(nullptr, &m_view);
        m_stack = std::make_shared<GestureControllerStack>(nullptr, &m_view);
        m_operator.setGestureInputMappingMode(m_mappingMode);
        m_operator.setGestureInputVirtualMouse(m_virtualMouse);
        m_operator.setGestureInputIgnored(m_ignored);
        m_operator.setGestureControllerStack(m_stack);

        // Gestures the direct-touch table has no recognizer for, and one it
        // has (the two-finger tap), whose response the mapping replaces.
        QxTest::ScriptedGestureMapping& mapping = *m_installed.mapping;
        mapping.map("ThreeFingerSwipeUp", "SwipeUp", 3,
                    QxTest::action("Copy", false, {{17, "Down"}, {67, "Down"}, {67, "Up"}, {17, "Up"}}));
        mapping.map("ThreeFingerTap", "Tap", 3, QxTest::action("Escape", false, {{27, "Down"}, {27, "Up"}}));
        mapping.map("OneFingerPress", "Press", 1, QxTest::action("Shift", true, {{16, "Down"}}));
        mapping.map("TwoFingerTap", "Tap", 2, QxTest::action("Enter", false, {{13, "Down"}, {13, "Up"}}));

        // The first activation: the mapping mode as a connection starts it,
        // the mappings loaded, the virtual mouse on once and off again.
        m_stack->push(m_mappingMode);
        m_operator.reloadGestureMappings();
        switchOnce();
    }
    void switchOnce()
    {
        m_operator.enableVirtualMouse();
        m_operator.disableVirtualMouse();
    }
    void reload() { m_operator.reloadGestureMappings(); }

    Counts counts() const
    {
        static const Qt::GestureState kStates[] = {Qt::GestureStarted, Qt::GestureUpdated,
                                                   Qt::GestureFinished, Qt::GestureCanceled};
        Counts counts;
        counts.recognizers = CountedRecognizer::live();
        for (const GestureMappingController* controller : m_controllers) {
            counts.types += int(controller->recognizerIds().size());
            for (const auto& entry : controller->recognizerIds())
                counts.highestType = std::max(counts.highestType, entry.first);
            for (int id = 0; id < GestureFactory::kGestureIdCount; ++id)
                for (Qt::GestureState state : kStates)
                    counts.entries += controller->response(id, state) ? 1 : 0;
        }
        counts.heapKiB = heapInUseKiB();
        return counts;
    }

    bool bothStatesActivated() const
    {
        return m_controllers.size() == 2 && m_controllers[0]->recognizersRegistered() &&
               m_controllers[1]->recognizersRegistered();
    }

private:
    QWidget m_view;
    QxTest::InstalledGestureMapping m_installed;
    std::vector<const GestureMappingController*> m_controllers;
    std::shared_ptr<GestureInputMappingMode> m_mappingMode;
    std::shared_ptr<GestureInputVirtualMouse> m_virtualMouse;
    std::shared_ptr<GestureInputIgnored> m_ignored;
    std::shared_ptr<GestureControllerStack> m_stack;
    InputRouterOperator m_operator{std::make_shared<InputRouter>()};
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
    Utilities::initMainThreadId();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPeakMemory();
    benchmark::Shutdown();
    return 0;
}
