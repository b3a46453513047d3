// The Ice session servant's events, in one process on one steady clock: a
// scripted session raises its notifications from a thread of its own, the
// servant's sender thread calls the client's event object over loopback Ice,
// and the client's object notes the arrival.
//   - latency: one event at a time, from the moment the session raises it
//     until the raising thread hears that the client has it, p50 and p99 over
//     10 000 events, as multiples of a plain two-way ice_ping from the same
//     (receiver's) communicator to the same client object through the same
//     call-back proxy, timed in the same run, call by call in turn.
//     Target: p50 <= 1.5x, p99 <= 2x.
//   - sustained rate: 10 000 mixed events raised as fast as the queue takes
//     them without loss, all received in order, as a fraction of the rate of
//     back-to-back ice_pings on the same proxy. Target: >= 0.5x.
#include "Percentile.h"

#include "automation/IceQxreceiverSession.h"
#include "app/IAutomationDirector.h"
#include "core/CustomEventObject.h"
#include "core/CustomEventInvoker.h"
#include "director/DirectorDoubles.h"

#include <Ice/Ice.h>
#include <KvrQxreceiver/IIceSessionEvents.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr int kWarmUp = 500;
// Events in flight at most during the rate run (the queue holds 256).
constexpr int kInFlight = 200;

// Makes one scripted session.
class BenchDirector : public Receiver::IAutomationDirector
{
public:
    Receiver::IReceiverSession* createSession() override
    {
        session = new DirectorTest::ScriptedSession(1);
        return session;
    }
    void connectToSender(Receiver::IReceiverSession*, const std::string&) override {}
    void destroySession(Receiver::IReceiverSession*) override {}
    void showControlPanel() override {}
    void hideControlPanel() override {}
    void showErrorDialogs() override {}
    void hideErrorDialogs() override {}

    DirectorTest::ScriptedSession* session = nullptr;
};

// The client's event object: counts arrivals and keeps their order.
class CountingEvents : public KvrQxreceiver::IIceSessionEvents
{
public:
    void OnConnecting(const Ice::Current&) override { arrived('c'); }
    void OnConnectFailed(KvrQxreceiver::IIceConnectFailedReason, const Ice::Current&) override { arrived('f'); }
    void OnConnected(const Ice::Current&) override { arrived('C'); }
    void OnAuthenticating(const Ice::Current&) override { arrived('a'); }
    void OnAuthenticated(const Ice::Current&) override { arrived('A'); }
    void OnAuthorizing(const Ice::Current&) override {}
    void OnAuthorized(const Ice::Current&) override {}
    void OnDisconnect(KvrQxreceiver::IIceDisconnectReason, const Ice::Current&) override {}
    void OnConnectionOk(const Ice::Current&) override {}
    void OnConnectionWarning(const Ice::Current&) override {}
    void OnPromptUsernamePassword(bool& supplied, std::string&, std::string&, const Ice::Current&) override
    {
        supplied = false;
    }
    void OnPromptPamResponse(KvrQxreceiver::IIcePamMessageStyle, const std::string&, std::string&,
                             const Ice::Current&) override
    {
    }

    // Waits until `count` events have arrived.
    void waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_order.size() >= count; }))
            throw std::runtime_error("events were lost");
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order.size();
    }
    std::string order()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_order.clear();
    }

private:
    void arrived(char event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_order.push_back(event);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_order;
};
typedef IceUtil::Handle<CountingEvents> CountingEventsPtr;

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Results
{
    std::vector<double> event;
    std::vector<double> ping;
    double eventRate = 0;
    double pingRate = 0;
};

void measure(const Ice::ObjectAdapterPtr& receiverAdapter, const Ice::CommunicatorPtr& receiver,
             const KvrQxreceiver::IIceSessionEventsPrx& clientProxy, const CountingEventsPtr& events,
             Results& results)
{
    BenchDirector director;
    IceUtil::Handle<KvrQxreceiver::IceQxreceiverSession> servant =
        new KvrQxreceiver::IceQxreceiverSession(receiverAdapter, &director, nullptr, {});
    // The call-back proxy as the receiver holds it.
    const auto callBack = KvrQxreceiver::IIceSessionEventsPrx::uncheckedCast(
        receiver->stringToProxy(receiver->proxyToString(clientProxy)));
    servant->AddEventHandler(callBack, Ice::emptyCurrent);
    const auto pingProxy = callBack->ice_invocationTimeout(10000);

    DirectorTest::ScriptedSession* session = director.session;
    std::string failure;
    // The session's own thread raises every event.
    std::thread raiser([&] {
        try {
            std::size_t received = 0;
            auto event = [&] {
                session->m_onConnected.emit();
                events->waitFor(++received);
            };
            auto ping = [&] { pingProxy->ice_ping(); };
            for (int i = 0; i < kWarmUp; ++i) {
                event();
                ping();
            }
            results.event.reserve(kCalls);
            results.ping.reserve(kCalls);
            for (int i = 0; i < kCalls; ++i) {
                auto start = Clock::now();
                event();
                results.event.push_back(micros(Clock::now() - start));
                start = Clock::now();
                ping();
                results.ping.push_back(micros(Clock::now() - start));
            }

            // Sustained: mixed events, never more than kInFlight outstanding.
            events->reset();
            static const char kPattern[] = "cCaAf";
            std::string expected;
            expected.reserve(kCalls);
            auto start = Clock::now();
            for (int i = 0; i < kCalls; ++i) {
                if (expected.size() >= static_cast<std::size_t>(kInFlight))
                    events->waitFor(expected.size() - kInFlight + 1);
                const char next = kPattern[i % 5];
                switch (next) {
                case 'c': session->m_onConnecting.emit(); break;
                case 'C': session->m_onConnected.emit(); break;
                case 'a': session->m_onAuthenticating.emit(); break;
                case 'A': session->m_onAuthenticated.emit(); break;
                default: session->m_onUnableToConnect.emit(); break;
                }
                expected.push_back(next);
            }
            events->waitFor(kCalls);
            results.eventRate = kCalls / std::chrono::duration<double>(Clock::now() - start).count();
            if (events->order() != expected)
                throw std::runtime_error("events arrived out of order");

            start = Clock::now();
            for (int i = 0; i < kCalls; ++i)
                ping();
            results.pingRate = kCalls / std::chrono::duration<double>(Clock::now() - start).count();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    raiser.join();
    servant = nullptr;
    if (!failure.empty())
        throw std::runtime_error(failure);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    Results results;
    std::string failure;
    std::thread worker([&] {
        try {
            Ice::InitializationData data;
            data.properties = Ice::createProperties();
            data.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
            Ice::CommunicatorHolder receiver(Ice::initialize(data));
            Ice::CommunicatorHolder client(Ice::initialize(data));
            Ice::ObjectAdapterPtr receiverAdapter =
                receiver->createObjectAdapterWithEndpoints("Automation", "tcp -h 127.0.0.1");
            Ice::ObjectAdapterPtr clientAdapter = client->createObjectAdapterWithEndpoints("", "tcp -h 127.0.0.1");
            clientAdapter->activate();
            CountingEventsPtr events = new CountingEvents;
            const auto proxy = KvrQxreceiver::IIceSessionEventsPrx::uncheckedCast(clientAdapter->addWithUUID(events));
            measure(receiverAdapter, receiver.communicator(), proxy, events, results);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!failure.empty()) {
        std::fprintf(stderr, "automation_session_bench: %s\n", failure.c_str());
        return 1;
    }
    const double eventP50 = QxBench::percentile(results.event, 0.5);
    const double eventP99 = QxBench::percentile(results.event, 0.99);
    const double pingP50 = QxBench::percentile(results.ping, 0.5);
    const double pingP99 = QxBench::percentile(results.ping, 0.99);
    std::printf("Session events over loopback Ice, %zu each (microseconds)\n", results.event.size());
    std::printf("  %-48s p50 %8.1f   p99 %8.1f\n", "ice_ping on the call-back proxy", pingP50, pingP99);
    std::printf("  %-48s p50 %8.1f   p99 %8.1f   p50 %.2fx, p99 %.2fx (target p50 <= 1.5x, p99 <= 2x)\n",
                "event raised -> client has it -> raiser told", eventP50, eventP99, eventP50 / pingP50,
                eventP99 / pingP99);
    std::printf("Sustained, %d events, none lost, in order: %.0f events/s against %.0f ice_pings/s: %.2fx "
                "(target >= 0.5x)\n",
                kCalls, results.eventRate, results.pingRate, results.eventRate / results.pingRate);
    return 0;
}
