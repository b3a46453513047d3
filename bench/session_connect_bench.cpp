// Loopback connect of receiver sessions against the scripted Sender with the
// test authentication hand-off, from connect to signalConnected, for 1 and 4
// sessions at once; reported as p50/p99 in milliseconds and as multiples of an
// ice_ping round trip to the same scripted Sender over the same transport
// (tcp), taken as often as the connect: one ping per connected session, in
// every iteration, on a connection of its own that stays open. Enough
// iterations run for the p99 to lie below the largest sample. Target: under
// 100 ms.
#include "session/ConnectTestSupport.h"

#include "SslPingSupport.h"
#include "core/CustomEventInvoker.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace QxSessionTest;

using QxBench::percentile;
using QxBench::percentileName;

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
    environment.getIdOfSender = [](const std::string&, int) { return std::string("sender-1"); };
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
    const double pingP50 = percentile(pings, 0.5), pingHigh = percentile(pings, 0.99);
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters[high + "_ms"] = percentile(latencies, 0.99);
    state.counters["ping_p50_ms"] = pingP50;
    state.counters["ping_" + high + "_ms"] = pingHigh;
    state.counters["p50_x_ping"] = pingP50 > 0 ? percentile(latencies, 0.5) / pingP50 : 0.0;
    state.counters[high + "_x_ping"] = pingHigh > 0 ? percentile(latencies, 0.99) / pingHigh : 0.0;
    sender.shutdown();
    communicator->destroy();
}

// 120 samples for either count, above the 101 a p99 needs.
BENCHMARK(BM_SessionConnect)->Arg(1)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionConnect)->Arg(4)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv);
}
