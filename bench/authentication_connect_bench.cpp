// Loopback connect of receiver sessions with the real authentication (security
// context, call-back servant, proxy container) against the scripted Sender
// over SSL: from the connect command to signalConnected, anonymous and with
// user name and password (the receiver's global credentials, so no prompt
// waits for a person), for 1 and 4 sessions at once; and the reconnect with
// the Sender's cookie after it restarted under a new id, from its reconnect
// request to signalReconnected. Reported as p50/p95 in milliseconds and as
// multiples of an ssl ice_ping round trip measured in the same run.
// Target: a connect under 100 ms.
#include "SslPingSupport.h"
#include "app/IceFacade.h"
#include "core/CustomEventInvoker.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "session/CommandFactory.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "support/EventLoop.h"
#include "support/ScriptedSender.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using QxTest::ScriptedSender;

using QxBench::percentile;
using QxBench::sslPingMs;
using QxBench::sslProperties;

// The ping is taken here, after the measured loop has ended, so it adds nothing to the latencies.
// The two ratios divide by it: a p50 of 30 ms beside a ping of 0.5 ms is reported as 60.
void report(benchmark::State& state, const std::vector<double>& latencies)
{
    const double ping = sslPingMs();
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["ssl_ping_ms"] = ping;
    state.counters["p50_x_ping"] = percentile(latencies, 0.5) / ping;
    state.counters["p95_x_ping"] = percentile(latencies, 0.95) / ping;
}

// A receiver communicator and facade beside a scripted SSL Sender; sessions
// authenticate for real.
class Bench
{
public:
    // Sets up both ends and then fills the environment that makeSession hands to each session. The
    // functions stored in it capture this Bench, so it must stay in place and outlive its
    // sessions.
    explicit Bench(SecurityNS::AuthenticationMethod method)
        : m_communicator(QxTest::makeIceCommunicator(sslProperties())),
          m_sender(std::make_unique<ScriptedSender>(sslProperties()))
    {
        m_facade.setCommunicator(m_communicator);
        // The Sender offers just the one method under test, so the benchmark argument alone
        // decides which authentication path a session takes.
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{method}));
        // Both ends must hold the same account. Mind the argument order: setAccount takes user,
        // then domain, while setGlobalCredentials takes domain, then user. The credentials are
        // static state of the process, which is why the destructor clears them.
        if (method == SecurityNS::UserDomainPassword) {
            m_sender->security().setAccount("bench", "CORP", "bench-pw");
            SecurityNS::ReceiverSecurityContext::setGlobalCredentials("CORP", "bench", "bench-pw");
        }
        m_environment.communicator = m_communicator;
        m_environment.adapter = m_facade.getAdapter();
        m_environment.keloAdapter = m_facade.getKeloAdapter();
        m_environment.getIdOfSender = [this](const std::string& host, int port,
                                             const Receiver::SessionEnvironment::ConnectionWatch& watch) {
            return m_facade.getIdOfSender(host, static_cast<unsigned int>(port), watch);
        };
        m_environment.media = std::make_shared<Receiver::NullMediaStreamSetup>();
        // A short interval keeps time spent waiting between polls from dominating latencies that
        // are themselves reported in milliseconds.
        m_environment.senderPollInterval = std::chrono::milliseconds(1);
        // Each session gets a runner of its own, but all runners share this Bench's model and
        // facade.
        m_environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, m_model, m_facade);
        };
    }
    // Sessions must be gone by now. The credentials and the registry belong to the whole process,
    // so what this Bench left there is removed before the next benchmark builds its own. The
    // Sender goes while the receiver's communicator still exists, and Ice wants that communicator
    // destroyed explicitly before its last reference is dropped.
    ~Bench()
    {
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
        m_sender.reset();
        Zindra::ZindraRegistry::instance()->remove("MediaControl");
        m_communicator->destroy();
    }

    std::unique_ptr<Receiver::ReceiverSession> makeSession()
    {
        return std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", m_environment);
    }
    // Only starts the connect. The caller has to run the event loop and watch isConnected to learn
    // the outcome.
    void connect(Receiver::ReceiverSession& session)
    {
        Receiver::CommandFactory(&session).createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
    }
    ScriptedSender& sender() { return *m_sender; }

private:
    // Members are destroyed in reverse order, so the environment with its adapters and capturing
    // functions goes before the facade and the communicator it draws on.
    Receiver::DisplayModel m_model;
    Ice::CommunicatorPtr m_communicator;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    Receiver::SessionEnvironment m_environment;
};

// Runs the event loop until no session is still connecting, and returns false after 30 seconds.
// Callers use it after isConnected has turned true, so that a session is not torn down or
// reconnected while its connect is still finishing.
bool settled(const std::vector<std::unique_ptr<Receiver::ReceiverSession>>& sessions)
{
    return QxTest::processEventsUntil(
        [&] {
            for (auto& session : sessions)
                if (session->isConnecting())
                    return false;
            return true;
        },
        30000);
}

// One Bench serves all iterations, while the sessions are new in each. Latencies of all sessions
// are pooled: 40 iterations with 4 sessions give 160 samples.
void BM_AuthenticatedConnect(benchmark::State& state)
{
    const auto method = static_cast<SecurityNS::AuthenticationMethod>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    Bench bench(method);
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Receiver::ReceiverSession>> sessions;
        // Sized before any slot is connected, so each slot can write its own element by index and
        // the vector never reallocates.
        std::vector<Clock::time_point> connectedAt(count);
        for (int i = 0; i < count; ++i) {
            sessions.push_back(bench.makeSession());
            // Without a context object the lambda runs directly when the signal is emitted, so the
            // time is that of the signal and not of the next check in the wait below.
            QObject::connect(sessions.back().get(), &Receiver::IReceiverSession::signalConnected,
                             [&connectedAt, i] { connectedAt[i] = Clock::now(); });
        }
        state.ResumeTiming();
        // All sessions share one start. With four of them, a later session's latency therefore
        // includes the time spent dispatching the connects before it.
        const auto start = Clock::now();
        for (auto& session : sessions)
            bench.connect(*session);
        const bool done = QxTest::processEventsUntil(
            [&] {
                for (auto& session : sessions)
                    if (!session->isConnected())
                        return false;
                return true;
            },
            30000);
        // Settling and teardown stay outside the benchmark's own timing.
        state.PauseTiming();
        if (!done || !settled(sessions)) {
            state.SkipWithError("a session did not connect");
            break;
        }
        for (const auto& at : connectedAt)
            latencies.push_back(std::chrono::duration<double, std::milli>(at - start).count());
        for (auto& session : sessions) {
            // Cuts every slot off the session first, so that a signal raised during teardown
            // cannot reach lambdas that refer to this iteration's locals.
            QObject::disconnect(session.get(), nullptr, nullptr, nullptr);
            session->disconnect(Receiver::DisconnectLocal);
        }
        sessions.clear();
        state.ResumeTiming();
    }
    report(state, latencies);
}

// Each iteration connects a fresh session untimed, stages a Sender restart, then times the chain
// from the Sender's reconnect request through signalReconnect and the reconnect command to
// signalReconnected.
void BM_CookieReconnect(benchmark::State& state)
{
    Bench bench(SecurityNS::Anonymous);
    std::vector<double> latencies;
    int restarts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Receiver::ReceiverSession>> sessions;
        sessions.push_back(bench.makeSession());
        Receiver::ReceiverSession& session = *sessions.back();
        Clock::time_point reconnectedAt;
        bool reconnected = false;
        QObject::connect(&session, &Receiver::IReceiverSession::signalReconnected, [&] {
            reconnectedAt = Clock::now();
            reconnected = true;
        });
        // The zero timer lets the emission of signalReconnect return before the command is
        // dispatched from the event loop. The cookie is captured by copy because the reference
        // need not outlive the emission, and with the session as context the timer does nothing
        // once the session is gone.
        QObject::connect(&session, &Receiver::IReceiverSession::signalReconnect,
                         [&session](Receiver::IReceiverSession&, const std::string& cookie) {
                             QTimer::singleShot(0, &session, [&session, cookie] {
                                 Receiver::CommandFactory(&session).createReconnectCommand(cookie)->dispatch();
                             });
                         });
        bench.connect(session);
        if (!QxTest::processEventsUntil([&] { return session.isConnected(); }, 30000) || !settled(sessions)) {
            state.SkipWithError("the session did not connect");
            break;
        }
        // Nothing really restarts: the Sender just answers getId with another id once the session
        // is connected. Both ends get the same cookie. The counter lives outside the loop, so the
        // first pass uses bench-cookie-1 and restarted-1, the second bench-cookie-2 and
        // restarted-2, and no pass repeats an earlier id.
        const std::string cookie = "bench-cookie-" + std::to_string(++restarts);
        Receiver::IReceiverIntfPrx receiver = bench.sender().security().receiver();
        receiver->setReconnectCookie(cookie);
        bench.sender().security().setReconnectCookie(cookie);
        bench.sender().script(ScriptedSender::securityName, "getId",
                              QxTest::OperationScript().answer("restarted-" + std::to_string(restarts)));
        state.ResumeTiming();
        // Taken before the request, so the Ice call itself counts towards the latency.
        const auto start = Clock::now();
        receiver->reconnect(cookie);
        // Waits for the flag and not for isConnected, which was already true before the request
        // and would prove nothing.
        const bool done = QxTest::processEventsUntil([&] { return reconnected; }, 30000);
        state.PauseTiming();
        if (!done) {
            state.SkipWithError("the session did not reconnect");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(reconnectedAt - start).count());
        QObject::disconnect(&session, nullptr, nullptr, nullptr);
        session.disconnect(Receiver::DisconnectLocal);
        sessions.clear();
        state.ResumeTiming();
    }
    report(state, latencies);
}

// The iteration count is fixed because the library would otherwise choose it by running time. With
// one session the p95 rests on 40 samples, so a couple of slow connects can move it.
BENCHMARK(BM_AuthenticatedConnect)
    ->ArgNames({"method", "sessions"})
    ->Args({SecurityNS::Anonymous, 1})
    ->Args({SecurityNS::Anonymous, 4})
    ->Args({SecurityNS::UserDomainPassword, 1})
    ->Args({SecurityNS::UserDomainPassword, 4})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CookieReconnect)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv);
}
