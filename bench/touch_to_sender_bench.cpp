// A one-finger tap on a connected display view, through the view's real input
// system (source filter, gesture states, mapping controller, recognizers and
// responses), to the scripted Sender over loopback ssl: the time from the
// tap's TouchEnd handed to the view's window to the Sender's servant holding
// the left-button release (a oneway call), p50 and p99 over 2,000 taps, also
// as multiples of the mean ssl ice_ping round trip to the same Sender over
// the same connection, measured in the same run (1,000 pings after the taps).
// Targets: p50 <= 1x, p99 <= 3x a ping. On a loaded machine the tail of the
// taps follows the tail of the pings: a ping after each tap gives the pings'
// own p50 and p99 beside them, and the taps' p50 and p99 against those.
// A tap's move, press and release reach the Sender in one message, so the
// first call's time is about the release's.
#include "app/SettingsTestSupport.h"
#include "core/ZindraObjectT.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "input/ConnectedViewInput.h"
#include "input/IInputSystemDirector.h"
#include "input/InputDoubles.h"
#include "support/IceTestSupport.h"
#include "support/KeybdMouseViewSession.h"
#include "support/ScriptedSender.h"
#include "support/SteppedGestureClock.h"

#include "QtBenchmarkMain.h"
#include "SslPingSupport.h"

#include <benchmark/benchmark.h>

#include <QPointingDevice>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The synchronous touch entry of Qt's window system interface that QTest's
// touch sequences use; called directly, without their pause of a millisecond
// per event.
Q_GUI_EXPORT bool qt_handleTouchEventv2(QWindow* window, const QPointingDevice* device,
                                        const QList<QEventPoint>& points, Qt::KeyboardModifiers mods);

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace Receiver;
using QxBench::percentile;

constexpr int kSession = 73;
constexpr int kTaps = 2000;

QxTest::IceProperties senderProperties()
{
    QxTest::IceProperties properties = QxBench::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1";
    return properties;
}

// The view's input system asks the program's director about the virtual
// mouse; this one hears and does nothing.
class QuietDirector : public IInputSystemDirector, public Zindra::ZindraObjectT<QuietDirector>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int) override {}
    void slotQuasiMode(bool) override {}
    void setVirtualMouseChecked(bool) override {}
};

// A shown display view with its real input system, connected over ssl to
// the scripted Sender; zoom 2.0, so that the view point (x, y) is the remote
// point (x / 2, y / 2).
struct Fixture
{
    Fixture()
    {
        Zindra::ZindraRegistry::instance()->removeAll();
        session = KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, nullptr);
        QxInputTest::connectToSender(session, communicator, sender);
        director = QuietDirector::create(new QuietDirector);
        model.setResolution(640, 480);
        viewSession = std::make_unique<QxTest::KeybdMouseViewSession>(kSession, session);
        view = std::make_unique<DisplayView>(viewSession.get(), nullptr, "displayView", &model, &settings,
                                             nullptr);
        const QxInputTest::ConnectedViewInput input(*view, kSession, session);
        facade = input.facade;
        zoom = input.zoom;
        view->setGeometry(200, 150, 640, 480);
        view->show();
        exposed = QTest::qWaitForWindowExposed(view.get());
        QCoreApplication::processEvents();
        sender.inputLog().clear();
    }
    ~Fixture()
    {
        view.reset();
        facade.reset();
        zoom.reset();
        QxInputTest::closeSenderConnection(session, sender, communicator);
    }

    void touch(QEventPoint::State state, const QPoint& at)
    {
        static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
        const QList<QEventPoint> points{QEventPoint(0, state, QPointF(), QPointF(view->mapToGlobal(at)))};
        qt_handleTouchEventv2(view->windowHandle(), device, points, Qt::NoModifier);
    }

    // The Sender's keyboard/mouse session, for pings over the same ssl
    // connection as the input.
    Ice::ObjectPrx pingTarget()
    {
        return sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator,
                                                          QxTest::ScriptedSender::keybdMouseName);
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxTest::SteppedGestureClock clock;
    QxTest::ScriptedSender sender{senderProperties()};
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator(QxBench::sslProperties());
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session;
    std::shared_ptr<QuietDirector> director;
    DisplayModel model;
    std::unique_ptr<QxTest::KeybdMouseViewSession> viewSession;
    QxInputTest::UnsetViewSettings settings;
    std::unique_ptr<DisplayView> view;
    std::shared_ptr<InputSystemFacade> facade;
    std::shared_ptr<ZoomCalculator> zoom;
    bool exposed = false;
};

void BM_TapToLeftButtonUp(benchmark::State& state)
{
    Fixture fixture;
    if (!fixture.exposed) {
        state.SkipWithError("the view was not exposed");
        return;
    }
    std::vector<double> latencies, firsts, pings;
    latencies.reserve(kTaps);
    firsts.reserve(kTaps);
    pings.reserve(kTaps);
    const Ice::ObjectPrx target = fixture.pingTarget();
    for (auto _ : state) {
        for (int i = 0; i < kTaps; ++i) {
            // Spread over the view; apart in time, so that no two taps make
            // a double tap or a hold.
            const QPoint at(40 + 2 * (i % 200), 40 + 2 * (i / 200 % 150));
            const std::string release =
                "mouse release " + std::to_string(at.x() / 2) + " " + std::to_string(at.y() / 2) + " left";
            fixture.clock.advanceMs(600);
            fixture.sender.inputLog().clear();
            fixture.touch(QEventPoint::State::Pressed, at);
            fixture.clock.advanceMs(50);
            const auto start = Clock::now();
            fixture.touch(QEventPoint::State::Released, at);
            // A tap reaches the Sender as a move, a press and a release: the
            // release is the third call on the connection.
            if (!fixture.sender.inputLog().waitForCount(1, 10s)) {
                state.SkipWithError("a tap's first call did not arrive");
                return;
            }
            firsts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!fixture.sender.inputLog().waitForCount(3, 10s)) {
                state.SkipWithError("a tap's release did not arrive");
                return;
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            const std::vector<std::string> texts = fixture.sender.inputLog().texts();
            if (texts.size() != 3 || texts.back() != release) {
                state.SkipWithError(("a tap arrived as something else than a click; last: " +
                                     (texts.empty() ? std::string("nothing") : texts.back()))
                                        .c_str());
                return;
            }
            // A ping after each tap, so that both see the machine alike.
            pings.push_back(QxBench::meanPingUs(target, 1));
        }
    }
    const double ping = QxBench::meanPingUs(target);
    state.counters["first_call_p50_us"] = percentile(firsts, 0.5);
    const double pingP50 = percentile(pings, 0.5), pingP99 = percentile(pings, 0.99);
    state.counters["ssl_ping_interleaved_p50_us"] = pingP50;
    state.counters["ssl_ping_interleaved_p99_us"] = pingP99;
    const double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
    // Against the pings taken between the taps: the same moments of the
    // machine.
    state.counters["p50_x_interleaved_ping_p50"] = p50 / pingP50;
    state.counters["p99_x_interleaved_ping_p99"] = p99 / pingP99;
    state.counters["taps"] = double(latencies.size());
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["ssl_ping_us"] = ping;
    state.counters["p50_x_ping"] = p50 / ping;
    state.counters["p99_x_ping"] = p99 / ping;
}

BENCHMARK(BM_TapToLeftButtonUp)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, true);
}
