// The time from a session's signalConnected to its display window's first
// expose on the X display, against the display window's own show time: a
// fresh display window of the same size, from show() to its first expose.
// Each run builds a new UI director with the program's sessions and display
// windows (a real receiver session with its display view, connected over SSL
// on loopback to the scripted Sender, in a real display window), so the
// window starts hidden and unmapped; the fresh window is new in each run too.
// Reported as p50/p90 in milliseconds and as the ratio of the two. Needs the
// xcb platform (run under Xvfb); elsewhere it skips with a message.
#include "DirectorDoubles.h"

#include "QtBenchmarkMain.h"
#include "SslPingSupport.h"

#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/TouchPreference.h"
#include "app/UserProperties.h"
#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramSessionServices.h"
#include "core/Singleton.h"
#include "core/ZindraRegistry.h"
#include "director/SessionCommandFactory.h"
#include "director/UIDirector.h"
#include "display/DisplayView.h"
#include "display/DisplayViewWindow.h"
#include "session/ReceiverSession.h"
#include "support/EventLoop.h"
#include "support/ScriptedSender.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace DirectorTest;
using QxBench::percentile;
using QxTest::ScriptedSender;

constexpr int kRuns = 15;
constexpr int kWaitMs = 10000;

// The receiver's communicator behind the Ice facade, made once.
Ice::CommunicatorPtr g_communicator;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The first expose of one widget's window, seen by an application-wide
// filter: the widget's QWindow may only be made while it is shown.
class ExposeWatch : public QObject
{
public:
    explicit ExposeWatch(QWidget* widget) : m_widget(widget) { qApp->installEventFilter(this); }
    ~ExposeWatch() override { qApp->removeEventFilter(this); }

    // The widget's show event: sent once its native window is made and
    // polished, before the window is mapped.
    bool shown() const { return m_shown; }
    Clock::time_point shownAt() const { return m_shownAt; }
    Clock::time_point exposedAt() const { return m_at; }
    bool waitForExpose() { return QxTest::processEventsUntil([this] { return m_exposed; }, kWaitMs); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_shown && event->type() == QEvent::Show && object == m_widget) {
            m_shownAt = Clock::now();
            m_shown = true;
        }
        if (!m_exposed && event->type() == QEvent::Expose && m_widget) {
            auto* window = qobject_cast<QWindow*>(object);
            if (window && window == m_widget->windowHandle() && window->isExposed()) {
                m_at = Clock::now();
                m_exposed = true;
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    bool m_shown = false;
    bool m_exposed = false;
    Clock::time_point m_shownAt;
    Clock::time_point m_at;
};

// Hidden and never mapped: no native window, or one that is not exposed.
bool unmapped(QWidget* widget)
{
    return !widget->isVisible() && (!widget->windowHandle() || !widget->windowHandle()->isExposed());
}

struct Run
{
    double connectedToExposedMs = 0;
    double connectedToShowMs = 0;
    double showToExposedMs = 0;
    QSize size;
    std::string error;
};

// One director with one session: connect, wait for the window, then show a
// fresh window of the size the first one had when it was exposed.
Run measureOnce(const std::string& host)
{
    Run run;
    CallLog log;
    auto errors = std::make_shared<FakeErrors>(log);
    auto sessions = std::make_shared<Receiver::ProgramSessionServices>(errors);
    auto windows = std::make_shared<Receiver::ProgramDisplayWindows>(sessions);
    Receiver::UIDirectorParts parts;
    parts.sessions = sessions;
    parts.windows = windows;
    parts.ui = std::make_shared<FakeUi>(log);
    parts.commands = std::make_shared<Receiver::SessionCommandFactory>();
    parts.errors = errors;
    parts.handlers = std::make_shared<FakeHandlers>(log);
    parts.input = std::make_shared<FakeInputSystems>(log);
    parts.devices = std::make_shared<FakeDevices>(log);
    parts.prompts = std::make_shared<FakePrompts>(log);
    parts.udpStatisticsProvider = std::make_shared<FakeUdpProvider>();
    FakeApplication application;
    std::shared_ptr<Receiver::UIDirector> director =
        Receiver::UIDirector::createInstance(1, nullptr, &application, false, parts);

    auto finish = [&] {
        for (Receiver::IReceiverSession* session : director->getSessions())
            if (session->isConnected() || session->isConnecting()) {
                session->disconnect(Receiver::DisconnectLocal);
                QxTest::processEventsUntil([session] { return !session->isConnected() && !session->isConnecting(); },
                                           kWaitMs);
            }
        QCoreApplication::processEvents();
        Zindra::ZindraRegistry::instance()->remove(Receiver::UIDirector::zindraName());
        director.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };

    const std::vector<Receiver::IReceiverSession*> all = director->getSessions();
    auto* adapter = all.size() == 1 ? dynamic_cast<Receiver::ProgramDisplayViewWindow*>(
                                          director->getDisplayViewWindow(all[0]->getSessionNumber()))
                                    : nullptr;
    if (!adapter || !adapter->window() || !qobject_cast<Receiver::DisplayView*>(adapter->displayView())) {
        run.error = "the director did not make one program display window with a display view";
        finish();
        return run;
    }
    Receiver::IReceiverSession* session = all[0];
    Receiver::DisplayViewWindow* window = adapter->window();
    QCoreApplication::processEvents();
    if (!unmapped(window)) {
        run.error = "the display window was mapped before the connect";
        finish();
        return run;
    }

    // The stamp goes first among the signal's direct receivers: the
    // director's slot is connected again after it.
    std::atomic<bool> connected{false};
    Clock::time_point connectedAt;
    QObject::disconnect(session, &Receiver::IReceiverSession::signalConnected, director.get(),
                        &Receiver::UIDirector::slotConnected);
    QObject::connect(
        session, &Receiver::IReceiverSession::signalConnected, session,
        [&](Receiver::IReceiverSession&) {
            connectedAt = Clock::now();
            connected = true;
        },
        Qt::DirectConnection);
    QObject::connect(session, &Receiver::IReceiverSession::signalConnected, director.get(),
                     &Receiver::UIDirector::slotConnected, Qt::DirectConnection);

    QSize size;
    {
        ExposeWatch watch(window);
        director->connectToSender(session, host);
        if (!watch.waitForExpose() || !connected) {
            run.error = connected ? "the display window was not exposed after the connect"
                                  : "the session did not connect to the scripted Sender";
            finish();
            return run;
        }
        if (watch.exposedAt() < connectedAt) {
            run.error = "the display window was exposed before the session connected";
            finish();
            return run;
        }
        run.connectedToExposedMs = msBetween(connectedAt, watch.exposedAt());
        run.connectedToShowMs = watch.shown() ? msBetween(connectedAt, watch.shownAt()) : 0;
        size = window->size();
        run.size = size;
    }

    // A fresh program display window of the same size with its own session's
    // display view, shown by itself.
    {
        Receiver::IReceiverSession* other = sessions->createSession();
        QWidget* view = sessions->displayView(*other);
        Receiver::ProgramDisplayWindows freshWindows(sessions);
        std::unique_ptr<Receiver::IDisplayViewWindow> fresh(freshWindows.createDisplayViewWindow(nullptr, nullptr));
        auto* freshAdapter = static_cast<Receiver::ProgramDisplayViewWindow*>(fresh.get());
        freshAdapter->setDisplayView(view);
        view->show();
        freshAdapter->window()->resize(size);
        QCoreApplication::processEvents();
        if (!unmapped(freshAdapter->window())) {
            run.error = "the fresh display window was mapped before its show";
        } else {
            ExposeWatch watch(freshAdapter->window());
            const Clock::time_point shownAt = Clock::now();
            fresh->show();
            if (watch.waitForExpose())
                run.showToExposedMs = msBetween(shownAt, watch.exposedAt());
            else
                run.error = "the fresh display window was not exposed after show()";
        }
        fresh.reset();
        delete other;
    }
    finish();
    return run;
}

void BM_ConnectedToExposedWindow(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError(("needs the X display (xcb platform), running on \"" +
                             QGuiApplication::platformName().toStdString() + "\": run under Xvfb with DISPLAY set")
                                .c_str());
        return;
    }
    if (!g_communicator) {
        g_communicator = QxTest::makeIceCommunicator(QxAppTest::sslProperties());
        Receiver::IceFacade::instance()->setCommunicator(g_communicator);
    }
    ScriptedSender sender(QxAppTest::sslProperties());
    sender.script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                  QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
    const std::string host = "127.0.0.1:" + std::to_string(sender.port());

    std::vector<double> connected, handedOver, shown;
    QSize size;
    for (auto _ : state) {
        // The first run loads fonts, styles and the X connection's caches
        // for both windows: it is left out.
        for (int i = 0; i <= kRuns; ++i) {
            const Run run = measureOnce(host);
            if (!run.error.empty()) {
                state.SkipWithError(run.error.c_str());
                return;
            }
            if (i == 0)
                continue;
            size = run.size;
            connected.push_back(run.connectedToExposedMs);
            handedOver.push_back(run.connectedToShowMs);
            shown.push_back(run.showToExposedMs);
        }
    }
    const double connectedP50 = percentile(connected, 0.5);
    const double shownP50 = percentile(shown, 0.5);
    state.counters["runs"] = static_cast<double>(connected.size());
    state.counters["window_width"] = size.width();
    state.counters["window_height"] = size.height();
    state.counters["connected_to_exposed_p50_ms"] = connectedP50;
    state.counters["connected_to_exposed_p90_ms"] = percentile(connected, 0.9);
    // Up to the window's show event: the hand-over to the GUI thread, the
    // director's steps there and the making of the native window.
    state.counters["connected_to_show_event_p50_ms"] = percentile(handedOver, 0.5);
    state.counters["show_to_exposed_p50_ms"] = shownP50;
    state.counters["show_to_exposed_p90_ms"] = percentile(shown, 0.9);
    state.counters["p50_ratio"] = connectedP50 / std::max(1e-9, shownP50);
    state.counters["p90_ratio"] = percentile(connected, 0.9) / std::max(1e-9, percentile(shown, 0.9));
}

BENCHMARK(BM_ConnectedToExposedWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The settings and the touch decision, made as the application makes them.
    const int status = QxBench::runQtBenchmarks(argc, argv, false, [] {
        Utilities::Singleton<Receiver::UserProperties>::instance();
        Receiver::TouchPreference::create(new Receiver::TouchPreference());
    });
    if (g_communicator)
        g_communicator->destroy();
    return status;
}
