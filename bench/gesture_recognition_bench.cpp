// Recognition cost per touch event: one scripted stream of 1,000 touch
// updates (sequences of 1 to 4 fingers, with their begins and ends) goes
// through Qt's gesture manager to one child widget, which
//   Bare        grabs no gesture,
//   Recognizers grabs the mapping mode's nine fixed recognizers (gesture
//               ids 0, 1, 3, 5, 6, 12, 13, 15 and 36 from the factory),
//   QtStandard  grabs Qt's five standard gestures (tap, tap and hold, pan,
//               pinch, swipe).
// After the runs it prints each against Bare, and the cost per recognizer
// (time above Bare divided by the number of recognizers) of Recognizers
// against QtStandard. Target: per recognizer at most 1.5 times Qt's.
#include "QtBenchmarkMain.h"
#include "RatioReporter.h"

#include "core/CustomEventInvoker.h"
#include "gestures/GestureFactory.h"
#include "gestures/TouchTargetWidget.h"
#include "support/SteppedGestureClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGestureRecognizer>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// The synchronous touch entry of Qt's window system interface that QTest's
// touch sequences use; called directly, without their pause of a millisecond
// per event.
Q_GUI_EXPORT bool qt_handleTouchEventv2(QWindow* window, const QPointingDevice* device,
                                        const QList<QEventPoint>& points, Qt::KeyboardModifiers mods);

namespace {

constexpr int kUpdatesPerSequence = 50;
constexpr int kSequences = 20; // 1,000 updates
const int kMappingModeIds[] = {0, 1, 3, 5, 6, 12, 13, 15, 36};
const Qt::GestureType kQtStandard[] = {Qt::TapGesture, Qt::TapAndHoldGesture, Qt::PanGesture,
                                       Qt::PinchGesture, Qt::SwipeGesture};

// One shown window with the touch target, grabbing what the case names.
class Stage
{
public:
    enum Grabs { Nothing, MappingMode, QtGestures };

    explicit Stage(Grabs grabs)
        : m_window(std::make_unique<QWidget>()),
          m_target(new QxGestureTest::TouchTargetWidget(m_window.get()))
    {
        if (grabs == MappingMode) {
            Receiver::GestureFactory factory;
            for (int id : kMappingModeIds) {
                const Qt::GestureType type =
                    QGestureRecognizer::registerRecognizer(factory.createRecognizer(id));
                m_registered.push_back(type);
                m_target->grabGesture(type);
            }
        } else if (grabs == QtGestures) {
            for (Qt::GestureType type : kQtStandard)
                m_target->grabGesture(type);
        }
        m_target->observer = [this](QGesture*) { ++m_gestureEvents; };
        m_window->setGeometry(100, 100, 720, 540);
        m_window->show();
        m_exposed = QTest::qWaitForWindowExposed(m_window.get());
    }
    ~Stage()
    {
        // Unregistered while the widget still has its gestures, so that Qt
        // deletes the recognizers with them.
        for (Qt::GestureType type : m_registered)
            QGestureRecognizer::unregisterRecognizer(type);
        m_window.reset();
    }

    bool exposed() const { return m_exposed; }
    // Gestures delivered to the target so far.
    int64_t gestureEvents() const { return m_gestureEvents; }

    // The whole stream; answers the touch events sent.
    int64_t play(QxTest::SteppedGestureClock& clock)
    {
        static QPointingDevice* device = QTest::createTouchDevice();
        int64_t events = 0;
        const auto send = [&](int fingers, QEventPoint::State state, int step) {
            QList<QEventPoint> points;
            for (int f = 0; f < fingers; ++f) {
                // The hand pans right; the second finger also spreads away.
                const QPoint at(100 + 80 * f + 2 * step + (f == 1 ? 2 * step : 0), 200 + 10 * f);
                points.append(QEventPoint(f, state, QPointF(), QPointF(m_target->mapToGlobal(at))));
            }
            qt_handleTouchEventv2(m_window->windowHandle(), device, points, Qt::NoModifier);
            ++events;
        };
        for (int sequence = 0; sequence < kSequences; ++sequence) {
            const int fingers = sequence % 4 + 1;
            send(fingers, QEventPoint::State::Pressed, 0);
            for (int step = 1; step <= kUpdatesPerSequence; ++step) {
                clock.advanceMs(16);
                send(fingers, QEventPoint::State::Updated, step);
            }
            send(fingers, QEventPoint::State::Released, kUpdatesPerSequence);
            clock.advanceMs(500);
        }
        return events;
    }

private:
    std::unique_ptr<QWidget> m_window;
    QxGestureTest::TouchTargetWidget* m_target;
    std::vector<Qt::GestureType> m_registered;
    bool m_exposed = false;
    int64_t m_gestureEvents = 0;
};

void runStage(benchmark::State& state, Stage::Grabs grabs)
{
    QxTest::SteppedGestureClock clock;
    Stage stage(grabs);
    if (!stage.exposed()) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    int64_t events = 0;
    for (auto _ : state)
        events += stage.play(clock);
    state.SetItemsProcessed(events);
    // Shows that the recognizers recognise in this stream.
    state.counters["gestures_per_stream"] = double(stage.gestureEvents()) / double(state.iterations());
}

void Bare(benchmark::State& state)
{
    runStage(state, Stage::Nothing);
}
void Recognizers(benchmark::State& state)
{
    runStage(state, Stage::MappingMode);
}
void QtStandard(benchmark::State& state)
{
    runStage(state, Stage::QtGestures);
}

BENCHMARK(Bare)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognizers)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(QtStandard)->Arg(1000)->Unit(benchmark::kMillisecond);

// Keeps the rates to work out the cost per recognizer.
class GestureReporter : public benchpeak::RatioReporter
{
public:
    GestureReporter() : RatioReporter("Recognizers", "QtStandard") {}

    void printPerRecognizer() const
    {
        const auto rate = [this](const char* name) {
            const auto found = m_rates.find(name);
            return found == m_rates.end() ? 0.0 : found->second;
        };
        const double bare = rate("Bare/1000"), receiver = rate("Recognizers/1000"),
                     qt = rate("QtStandard/1000");
        if (bare <= 0 || receiver <= 0 || qt <= 0)
            return;
        // Seconds per touch event.
        const double b = 1 / bare, r = 1 / receiver, q = 1 / qt;
        std::printf(
            "\nTime per touch event against Bare (1.0 = as fast): Recognizers %.3g, QtStandard %.3g\n", r / b,
            q / b);
        const double perReceiver = (r - b) / (sizeof(kMappingModeIds) / sizeof(kMappingModeIds[0]));
        const double perQt = (q - b) / (sizeof(kQtStandard) / sizeof(kQtStandard[0]));
        std::printf("Per recognizer above Bare: Recognizers %.3g us, QtStandard %.3g us, ratio %.3g (target "
                    "<= 1.5)\n",
                    perReceiver * 1e6, perQt * 1e6, perQt > 0 ? perReceiver / perQt : 0.0);
        std::fflush(stdout);
    }

protected:
    void caseMeasured(const std::string& name, double itemsPerSecond, bool median) override
    {
        RatioReporter::caseMeasured(name, itemsPerSecond, median);
        m_rates[name] = itemsPerSecond;
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    GestureReporter reporter;
    return QxBench::runOffscreenQtBenchmarks(argc, argv, reporter, [&] {
        reporter.printRatios();
        reporter.printPerRecognizer();
    });
}
