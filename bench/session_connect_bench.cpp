// Loopback connect of receiver sessions against the scripted Sender with the
// test authentication hand-off, from connect to signalConnected, for 1 and 4
// sessions at once; reported as p50/p99 in milliseconds and as multiples of an
// ssl ice_ping round trip measured in the same run. Target: under 100 ms.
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
using QxBench::sslPingMs;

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
        for (const auto& at : connectedAt)
            latencies.push_back(std::chrono::duration<double, std::milli>(at - start).count());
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
    const double ping = sslPingMs();
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["ssl_ping_ms"] = ping;
    state.counters["p50_x_ping"] = percentile(latencies, 0.5) / ping;
    state.counters["p99_x_ping"] = percentile(latencies, 0.99) / ping;
    sender.shutdown();
    communicator->destroy();
}

BENCHMARK(BM_SessionConnect)->Arg(1)->Arg(4)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv);
}
