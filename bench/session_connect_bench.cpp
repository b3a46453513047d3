// Loopback connect of receiver sessions against the scripted Sender over tcp
// with the test authentication hand-off, from connect to signalConnected, for
// 1 and 4 sessions at once: each connect opens new connections, runs the
// hand-off (no TLS, no credentials checked; authentication_connect_bench has
// those) and the session's connect sequence. Reported as p50/p99 in
// milliseconds, and beside them as a scale: the same figures counted in
// ice_ping round trips to the same scripted Sender over tcp on a connection
// that stays open, taken as often as the connect (one ping per connected
// session, in every iteration). The ping does none of the connect's work, so
// that count is a unit for comparing machines, not a reference the connect
// should approach. Enough iterations run for the p99 to lie below the
// largest sample. Target: under 100 ms.
#include "session/ConnectTestSupport.h"

#include "SslPingSupport.h"
#include "core/CustomEventInvoker.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace QxSessionTest;

using QxBench::percentile;
using QxBench::percentileName;

// One run's figures, printed together after all runs.
struct Figures
{
    int sessions;
    std::string high; // "p99", or "max" with too few samples
    double p50Ms, highMs, pingP50Ms, pingHighMs;
};
std::vector<Figures> g_figures;

void BM_SessionConnect(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QxTest::ScriptedSender sender;
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator();
    auto media = std::make_shared<RecordingMediaSetup>();
    auto security = std::make_shared<SecurityRecord>();
    auto callbacks = std::make_shared<TestCallbacks>();
    std::atomic<int> keloSwitches{0};
    std::vector<double> latencies;
    std::vector<double> pings;
    const Ice::ObjectPrx pingProxy = communicator->stringToProxy(sender.proxyString(QxTest::ScriptedSender::mainName))
                                         ->ice_connectionId("bench-ping");
    pingProxy->ice_ping(); // connects

    Receiver::SessionEnvironment environment;
    environment.communicator = communicator;
    environment.getIdOfSender = [](const std::string&, int,
                                   const Receiver::SessionEnvironment::ConnectionWatch&) {
        return std::string("sender-1");
    };
    environment.media = media;
    environment.makeAuthenticationRunner = [&](Receiver::ReceiverSession& session) {
        return std::make_shared<TestAuthentication>(
            session, [] { return Receiver::AuthenticationResult(); },
            [&](Receiver::ReceiverSession& s) {
                s.setAuthenticated(std::make_unique<TestSecurityContext>(security), "sender-1", callbacks,
                                   std::make_unique<TestProxyContainer>(
                                       sender, communicator, "bench-" + std::to_string(s.getSessionNumber()),
                                       &keloSwitches));
            });
    };

    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Receiver::ReceiverSession>> sessions;
        std::vector<Clock::time_point> connectedAt(count);
        for (int i = 0; i < count; ++i) {
            sessions.push_back(std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment));
            QObject::connect(sessions.back().get(), &Receiver::IReceiverSession::signalConnected,
                             [&connectedAt, i] { connectedAt[i] = Clock::now(); });
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        for (auto& session : sessions) {
            session->getAuthenticationProvider()->start("127.0.0.1", sender.port());
            session->connect("127.0.0.1", sender.port());
        }
        const bool done = QxTest::processEventsUntil(
            [&] {
                for (auto& session : sessions)
                    if (!session->isConnected())
                        return false;
                return true;
            },
            30000);
        state.PauseTiming();
        if (!done) {
            state.SkipWithError("a session did not connect");
            break;
        }
        for (const auto& at : connectedAt) {
            latencies.push_back(std::chrono::duration<double, std::milli>(at - start).count());
            const auto pingStart = Clock::now();
            pingProxy->ice_ping();
            pings.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pingStart).count());
        }
        QxTest::processEventsUntil([&] {
            for (auto& session : sessions)
                if (session->isConnecting())
                    return false;
            return true;
        });
        for (auto& session : sessions)
            session->disconnect(Receiver::DisconnectLocal);
        sessions.clear();
        state.ResumeTiming();
    }
    const std::string high = percentileName(latencies.size(), 0.99);
    const Figures figures{count, high, percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(pings, 0.5),
                          percentile(pings, 0.99)};
    state.counters["p50_ms"] = figures.p50Ms;
    state.counters[high + "_ms"] = figures.highMs;
    state.counters["ping_p50_ms"] = figures.pingP50Ms;
    state.counters["ping_" + high + "_ms"] = figures.pingHighMs;
    state.counters["p50_in_pings"] = figures.pingP50Ms > 0 ? figures.p50Ms / figures.pingP50Ms : 0.0;
    state.counters[high + "_in_pings"] = figures.pingHighMs > 0 ? figures.highMs / figures.pingHighMs : 0.0;
    if (!latencies.empty())
        g_figures.push_back(figures);
    sender.shutdown();
    communicator->destroy();
}

// 120 samples for either count, above the 101 a p99 needs.
BENCHMARK(BM_SessionConnect)->Arg(1)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionConnect)->Arg(4)->Iterations(30)->Unit(benchmark::kMillisecond);

// The absolute connect times first, then the scale in ping round trips.
void printFigures()
{
    if (g_figures.empty())
        return;
    std::printf("\nConnect to signalConnected (new tcp connections, test authentication hand-off, connect\n"
                "sequence), in ms; then in ice_ping round trips on an open connection, a scale only:\n"
                "the ping does none of the connect's work.\n");
    std::printf("%-9s %-5s %12s %12s %12s %12s %14s %14s\n", "sessions", "high", "connect_p50", "connect_high",
                "ping_p50", "ping_high", "p50_in_pings", "high_in_pings");
    for (const Figures& f : g_figures)
        std::printf("%-9d %-5s %12.3f %12.3f %12.4f %12.4f %14.0f %14.0f\n", f.sessions, f.high.c_str(), f.p50Ms,
                    f.highMs, f.pingP50Ms, f.pingHighMs, f.pingP50Ms > 0 ? f.p50Ms / f.pingP50Ms : 0.0,
                    f.pingHighMs > 0 ? f.highMs / f.pingHighMs : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    return QxBench::runOffscreenQtBenchmarks(argc, argv, reporter, [] { printFigures(); });
}
