// Keyboard and mouse input from the display view to the scripted Sender over
// loopback ssl: latency from the Qt event handed to the view to its arrival
// at the Sender's servant (p50/p99 over 10 000 events, also as multiples of
// an ssl ice_ping round trip measured in the same run; mouse moves oneway and
// twoway), and key events per second for 10 s with the arrivals checked for
// loss and order. Targets: p50 <= 1x, p99 <= 3x a ping; >= 10 000 events/s.
#include "app/SettingsTestSupport.h"
#include "core/CustomEventInvoker.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/ZoomCalculator.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/XkbKeyboardLayout.h"
#include "support/IceTestSupport.h"
#include "support/KeybdMouseViewSession.h"
#include "support/ScriptedSender.h"

#include "QtBenchmarkMain.h"
#include "SslPingSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace Receiver;
using QxBench::percentile;

// The id that ties the parts together: the view session, the input facade and the registry lookups
// must all use the same one.
constexpr int kSession = 71;
// An even number, so a run of key events ends with a release. One percent of it leaves about 100
// samples above p99.
constexpr int kEvents = 10000;

// With Serialize set, Ice dispatches the requests of one connection one at a time in the order
// received. Without it, a server pool with several threads could log events out of order, and the
// order check in BM_KeyThroughput would mean nothing.
QxTest::IceProperties sslProperties(bool serialize)
{
    QxTest::IceProperties properties = QxBench::sslProperties();
    if (serialize)
        properties["Ice.ThreadPool.Server.Serialize"] = "1";
    return properties;
}

// A connected display view with its input system, the scripted Sender behind
// it on ssl; twoway mouse calls when the Sender says oneway moves are not
// supported.
struct Fixture
{
    explicit Fixture(bool twowayMouse)
    {
        // The registry is shared by the whole process and each fixture uses the same id, so
        // entries of an earlier fixture have to go first.
        Zindra::ZindraRegistry::instance()->removeAll();
        // Scripted before connect(), so the answer is in place whenever the session asks for it.
        if (twowayMouse)
            sender.script(QxTest::ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported",
                          QxTest::OperationScript().answer(false));
        session = KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, nullptr);
        session->setKeyboardLayout(XkbKeyboardLayout::fromNames("us"));
        session->setTimeout(5000);
        session->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, QxTest::ScriptedSender::keybdMouseName),
                         nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        // Model, frame and viewport are all 640x480, so the view shows the frame at its own size.
        model.setResolution(640, 480);
        viewSession = std::make_unique<QxTest::KeybdMouseViewSession>(kSession, session);
        view = std::make_unique<DisplayView>(viewSession.get(), nullptr, "displayView", &model, nullptr, nullptr);
        facade = InputSystemFactory().createInputSystemFacade(view->inputControllers(), view.get(), kSession);
        auto* registry = Zindra::ZindraRegistry::instance();
        registry->getById<InputSystemToIceTransportAdapter>(kSession)->setKeybdMouseSession(session);
        auto zoom = registry->getById<ZoomCalculator>(kSession);
        zoom->setFrameSize(640, 480);
        zoom->setViewportSize(640, 480);
        facade->handleConnectionOk();
        // Drops whatever the setup itself logged, since the benchmarks count arrivals from zero.
        sender.inputLog().clear();
    }
    // Takes things down from the user to the used. The view goes first, as it was given raw
    // pointers to viewSession and model. The communicator goes last, because the session works
    // over it, and Ice requires destroy() before the last reference is released.
    ~Fixture()
    {
        view.reset();
        facade.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
        session->shutdown();
        sender.shutdown();
        communicator->destroy();
    }

    // Even numbers press the A key and odd ones release it, so the key is never pressed twice in a
    // row. The native key 0x61 is 97, the number in the "key U97" texts that BM_KeyThroughput
    // expects. sendEvent delivers directly, without the event queue, and returns once the view has
    // handled the event.
    void key(int i)
    {
        QKeyEvent event(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // Each move differs from the one before, so none repeats a position: 0 gives (10, 20), 1 gives
    // (11, 21), 99 gives (109, 69) and 100 is back at (10, 20). All points lie inside the 640x480
    // view.
    void move(int i)
    {
        const QPointF at(10 + i % 100, 20 + i % 50);
        QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    // Members are built in this order and destroyed in reverse, so the home directory and the
    // singleton store are in place before anything else here and outlast it.
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxTest::ScriptedSender sender{sslProperties(true)};
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator(sslProperties(false));
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session;
    DisplayModel model;
    std::unique_ptr<QxTest::KeybdMouseViewSession> viewSession;
    std::unique_ptr<DisplayView> view;
    std::shared_ptr<InputSystemFacade> facade;
};

// Mean ssl ice_ping round trip to the scripted Sender, in microseconds.
double sslPingUs(Fixture& fixture)
{
    return QxBench::meanPingUs(fixture.sender.proxyOn<KvrCore::SessionIceIntfPrx>(
        fixture.communicator, QxTest::ScriptedSender::keybdMouseName));
}

void latency(benchmark::State& state, bool keys, bool twoway)
{
    Fixture fixture(twoway);
    std::vector<double> latencies;
    latencies.reserve(kEvents);
    for (auto _ : state) {
        // Empties the log so that event i is the arrival number i + 1 that the wait below looks
        // for.
        fixture.sender.inputLog().clear();
        for (int i = 0; i < kEvents; ++i) {
            const auto start = Clock::now();
            keys ? fixture.key(i) : fixture.move(i);
            // The next event is sent only after this one has arrived, so no event queues behind
            // another and each sample is a single trip. The time also includes waking this thread.
            if (!fixture.sender.inputLog().waitForCount(std::size_t(i) + 1, 10s)) {
                state.SkipWithError("an event did not arrive");
                return;
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    // Measured after the events and over the same fixture, so the ratios below compare figures
    // from one process and one setup. A p50 of 150 us against a ping of 200 us gives 0.75.
    const double ping = sslPingUs(fixture);
    state.counters["p50_us"] = percentile(latencies, 0.5);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["ssl_ping_us"] = ping;
    state.counters["p50_x_ping"] = percentile(latencies, 0.5) / ping;
    state.counters["p99_x_ping"] = percentile(latencies, 0.99) / ping;
}

void BM_KeyLatency(benchmark::State& state) { latency(state, true, false); }
// Argument 0 measures oneway moves and 1 twoway ones.
void BM_MouseMoveLatency(benchmark::State& state) { latency(state, false, state.range(0) != 0); }

void BM_KeyThroughput(benchmark::State& state)
{
    Fixture fixture(false);
    for (auto _ : state) {
        fixture.sender.inputLog().clear();
        int sent = 0;
        const auto start = Clock::now();
        // Sends without waiting for arrivals, unlike the latency run, so a backlog may build up;
        // the wait below lets it drain.
        while (Clock::now() - start < 10s)
            fixture.key(sent++);
        if (!fixture.sender.inputLog().waitForCount(std::size_t(sent), 60s)) {
            state.SkipWithError("events were lost");
            return;
        }
        // The time runs until the last arrival, not the last send. If 120,000 events are sent in
        // 10 s and need 2 s more to drain, the result is 10,000 events per second.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto texts = fixture.sender.inputLog().texts();
        // The wait only shows that enough events came; comparing the size also catches surplus
        // ones. After that, even places must hold a press and odd places a release, so two swapped
        // neighbours fail the check.
        bool ordered = texts.size() == std::size_t(sent);
        for (std::size_t i = 0; ordered && i < texts.size(); ++i)
            ordered = texts[i] == (i % 2 ? "key U97 up" : "key U97 down");
        if (!ordered) {
            state.SkipWithError("events arrived out of order");
            return;
        }
        state.counters["events"] = sent;
        state.counters["events_per_s"] = sent / seconds;
    }
}

// One iteration already sends all 10,000 events, so the count is fixed at 1 rather than left to
// the library, which would repeat the whole pass to fill its minimum time.
BENCHMARK(BM_KeyLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMoveLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, true);
}
