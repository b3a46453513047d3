// A plug-in's virtual channel to the Sender through the receiver's plug-in
// objects, in one process on one steady clock: the receiver side (the
// interface factory's session manager and its Ice adapters, a receiver
// session connected to the scripted Sender, the main thread as GUI thread),
// the scripted Sender on a communicator of its own, and the plug-in's client
// on a third, over SSL loopback like every link here.
//   - round trip: the plug-in's sendMsgSync of 64 B (plug-in -> receiver ->
//     Sender, echoed back), p50 and p99 over 10 000 calls, as multiples of a
//     plain ice_ping from the plug-in over its connection in the same run.
//     Target: p50 <= 3x.
//   - throughput: sequential 64 KiB sendMsgAsync from the plug-in until the
//     Sender has them all, messages/s, against the plug-in calling the
//     scripted channel end's sendMsgAsync directly over the same kind of
//     connection. Target: >= 0.5x.
//   - the Sender -> plug-in latency of a 64 B one-way message (p50, p99).
// Copies per message are fixed by the code path: plug-in -> receiver one
// copy into the plug-in objects' bytes and one into the channel's Ice bytes;
// receiver -> plug-in the same two back.
#include "PluginBenchReceiver.h"
#include "PluginChannelSession.h"

#include "plugins/ReceiverPluginManagerServantFactory.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include "Percentile.h"
#include "SslPingSupport.h"

#include <Ice/Ice.h>
#include <KvrCore/VirtualChannelSessionIceIntf.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>
#include <KvrPlugin/IIceVirtualChannel.h>
#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <QApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using QxBench::PluginBenchReceiver;
using QxBench::percentile;

constexpr int kRoundTrips = 10000;
constexpr int kPings = 10000;
constexpr int kSenderMessages = 2000;

double microseconds(Clock::duration duration)
{
    return PluginBenchReceiver::microseconds(duration);
}

// The plug-in's channel listener: notes when each one-way message arrives.
class ArrivalListener : public KvrPlugin::IIceVirtualChannelListener
{
public:
    void onReadyToSend(const Ice::Current&) override {}
    void onMsgAsync(const Ice::ByteSeq&, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = Clock::now();
        ++m_count;
        m_changed.notify_all();
    }
    void onMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&) override
    {
        response = msg;
    }

    // Waits for the n-th arrival and gives its time.
    Clock::time_point waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= n; }))
            throw std::runtime_error("a message from the Sender did not arrive");
        return m_arrived;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_arrived;
    int m_count = 0;
};

struct Results
{
    double pingP50 = 0, pingP99 = 0, syncP50 = 0, syncP99 = 0;
    double pluginRate = 0, directRate = 0;
    double senderP50 = 0, senderP99 = 0;
};

// The plug-in's side, on a thread of its own while the main thread is the
// GUI thread.
Results runPlugin(PluginBenchReceiver& receiver, const std::string& managerProxy)
{
    Ice::CommunicatorHolder plugin(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    const auto manager =
        KvrPlugin::IIceReceiverSessionManagerPrx::checkedCast(plugin->stringToProxy(managerProxy));
    Ice::ObjectAdapterPtr listeners = plugin->createObjectAdapter("");
    manager->ice_getConnection()->setAdapter(listeners);
    IceUtil::Handle<ArrivalListener> arrivals = new ArrivalListener;
    const Ice::Identity listener = Ice::stringToIdentity("channelListener");
    listeners->add(arrivals, listener);

    QxTest::ScriptedSender& sender = receiver.sender();
    const KvrPlugin::IIceReceiverSessionPrx session =
        manager->getSession(std::to_string(QxBench::PluginChannelSession::number));
    const KvrPlugin::IIceVirtualChannelPrx channel = session->createVirtualChannel("bench");
    channel->addListener(listener);

    Results results;
    std::vector<double> times;
    times.reserve(kRoundTrips);
    for (int i = 0; i < kPings; ++i) {
        const auto start = Clock::now();
        manager->ice_ping();
        times.push_back(microseconds(Clock::now() - start));
    }
    results.pingP50 = percentile(times, 0.5);
    results.pingP99 = percentile(times, 0.99);

    const Ice::ByteSeq small(64, 0x42);
    Ice::ByteSeq reply;
    times.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        channel->sendMsgSync(small, reply);
        times.push_back(microseconds(Clock::now() - start));
        if (reply != small)
            throw std::runtime_error("the Sender's echo differs");
    }
    results.syncP50 = percentile(times, 0.5);
    results.syncP99 = percentile(times, 0.99);

    const Ice::ByteSeq large(PluginBenchReceiver::largeMessageSize, 0x5A);
    results.pluginRate = receiver.largeMessageRate([&] { channel->sendMsgAsync(large); });
    const auto direct = sender.proxyOn<KvrCore::VirtualChannelSessionIceIntfPrx>(
        plugin.communicator(), QxTest::ScriptedSender::channelName);
    direct->ice_ping();
    results.directRate = receiver.largeMessageRate([&] { direct->sendMsgAsync(large); });

    times.clear();
    for (int i = 1; i <= kSenderMessages; ++i) {
        const auto start = Clock::now();
        sender.channel().sendMsgAsyncToReceiver(small);
        times.push_back(microseconds(arrivals->waitFor(i) - start));
    }
    results.senderP50 = percentile(times, 0.5);
    results.senderP99 = percentile(times, 0.99);
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::unique_ptr<PluginBenchReceiver> receiver;
    try {
        receiver = std::make_unique<PluginBenchReceiver>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plugin_bench: %s\n", e.what());
        return 1;
    }

    // The plug-in manager's side: the interface factory's session manager on
    // an SSL adapter of the plug-in communicator.
    Ice::CommunicatorHolder pluginHost(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    Ice::ObjectAdapterPtr adapter =
        pluginHost->createObjectAdapterWithEndpoints("PluginManager", "ssl -h 127.0.0.1 -p 0");
    adapter->activate();
    Ice::Identity identity;
    receiver->factory().createIceServant(adapter, "::KvrPlugin::IIceReceiverSessionManager", identity);
    const std::string managerProxy = pluginHost->proxyToString(adapter->createProxy(identity));

    Results results;
    std::string failure;
    std::thread pluginThread([&] {
        try {
            results = runPlugin(*receiver, managerProxy);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    pluginThread.join();

    adapter->destroy();
    receiver->shutdown();
    if (!failure.empty()) {
        std::fprintf(stderr, "plugin_bench: %s\n", failure.c_str());
        return 1;
    }

    std::printf("Plug-in channel over SSL loopback (microseconds)\n");
    std::printf("  ice_ping from the plug-in            p50 %8.1f   p99 %8.1f\n", results.pingP50,
                results.pingP99);
    std::printf(
        "  sendMsgSync 64 B, Sender's echo      p50 %8.1f   p99 %8.1f   p50 %.2fx ping (target <= 3x), "
        "p99 %.2fx\n",
        results.syncP50, results.syncP99, results.syncP50 / results.pingP50,
        results.syncP99 / results.pingP99);
    std::printf("  64 KiB sendMsgAsync through the receiver %8.0f messages/s\n", results.pluginRate);
    std::printf(
        "  64 KiB sendMsgAsync to the Sender directly %6.0f messages/s   ratio %.2fx (target >= 0.5x)\n",
        results.directRate, results.pluginRate / results.directRate);
    std::printf("  Sender -> plug-in one-way 64 B       p50 %8.1f   p99 %8.1f\n", results.senderP50,
                results.senderP99);
    std::printf(
        "  copies per message: 2 each way (plug-in bytes -> plug-in objects' bytes -> channel's bytes)\n");
    return 0;
}
