// Legacy image updates through the receiver call-back servant over loopback
// Ice: each update is N raw rectangles (putImageUpdate) closed by
// endImageUpdate(N), which returns once the rectangles are decoded into the
// 1920 x 1080 frame buffer and the display has "painted" (the paint is
// reported at once). Decoder threads 1 and all processors ("0"). Copy-only
// updates (putCopy) for the copy path. Figures: update round trip p50/p95 in
// milliseconds, as multiples of a tcp ice_ping measured in the same run, and
// pixel throughput.
#include "app/PropertyAccessors.h"
#include "core/CustomEventInvoker.h"
#include "display/DisplayModel.h"
#include "session/ReceiverImpl.h"
#include "session/ReceiverSession.h"
#include "support/IceTestSupport.h"

#include "SslPingSupport.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using QxBench::percentile;

// The servant of one session on a server communicator, the Sender's proxy to
// it on a client communicator.
struct Receiver
{
    explicit Receiver(int decoderThreads)
    {
        ::Receiver::setIntProperty("Decoder.ThreadPoolSize", decoderThreads);
        ::Receiver::SessionEnvironment environment;
        environment.communicator = pair.server();
        session = std::make_unique<::Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
        model.setResolution(1920, 1080);
        servant = new ::Receiver::ReceiverImpl(*session, model);
        QObject::connect(&model, &::Receiver::DisplayModel::bufferEnd, [this] { servant->setImageFinished(); });
        proxy = pair.addAs<::Receiver::IReceiverIntfPrx>(servant);
        proxy->ice_ping();
    }
    ~Receiver()
    {
        servant->prepareForDisconnect();
        pair.destroy();
        servant = nullptr;
        session.reset();
    }
    double pingMs()
    {
        const int rounds = 500;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            proxy->ice_ping();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
    }

    QxTest::IceTestPair pair;
    std::unique_ptr<::Receiver::ReceiverSession> session;
    ::Receiver::DisplayModel model;
    IceUtil::Handle<::Receiver::ReceiverImpl> servant;
    ::Receiver::IReceiverIntfPrx proxy;
};

void report(benchmark::State& state, const std::vector<double>& times, double ping)
{
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["tcp_ping_ms"] = ping;
    state.counters["p50_x_ping"] = percentile(times, 0.5) / ping;
    state.counters["p95_x_ping"] = percentile(times, 0.95) / ping;
}

// range(0): rectangles per update (128 x 64 pixels each, rows of the frame);
// range(1): decoder threads (0: one per processor).
void BM_RawUpdate(benchmark::State& state)
{
    const int rects = static_cast<int>(state.range(0));
    Receiver receiver(static_cast<int>(state.range(1)));
    const Ice::ByteSeq pixels(128 * 64 * 4, 0x5A);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < rects; ++i) {
            const int x = (i % 15) * 128;
            const int y = ((i / 15) % 16) * 64;
            receiver.proxy->putImageUpdate(KvrCodec::Raw, static_cast<Ice::Short>(x), static_cast<Ice::Short>(y), 128,
                                           64, pixels);
        }
        receiver.proxy->endImageUpdate(rects);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * rects * static_cast<int64_t>(pixels.size()));
    report(state, times, receiver.pingMs());
}

// range(0): copies per update.
void BM_CopyUpdate(benchmark::State& state)
{
    const int copies = static_cast<int>(state.range(0));
    Receiver receiver(0);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < copies; ++i)
            receiver.proxy->putCopy(0, static_cast<Ice::Short>(i % 1000), 1920, 64, 0,
                                    static_cast<Ice::Short>((i + 1) % 1000));
        receiver.proxy->endImageUpdate(copies);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report(state, times, receiver.pingMs());
    state.counters["average_copies"] = receiver.servant->getAverageCopiesPerUpdate();
}

BENCHMARK(BM_RawUpdate)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({16, 0})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyUpdate)->Arg(1)->Arg(16)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv);
}
