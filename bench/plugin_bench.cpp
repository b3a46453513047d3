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
#include "MessageArrivals.h"
#include "PluginBenchReceiver.h"
#include "PluginBenchResults.h"
#include "PluginChannelSession.h"

#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include "SslPingSupport.h"

#include <Ice/Ice.h>
#include <KvrCore/VirtualChannelSessionIceIntf.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>
#include <KvrPlugin/IIceVirtualChannel.h>
#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using QxBench::PluginBenchReceiver;
using QxBench::PluginBenchResults;

constexpr int kRoundTrips = 10000;
constexpr int kPings = 10000;
constexpr int kSenderMessages = 2000;

// The plug-in's channel listener: notes when each one-way message arrives.
class ArrivalListener : public KvrPlugin::IIceVirtualChannelListener
{
public:
    void onReadyToSend(const Ice::Current&) override {}
    void onMsgAsync(const Ice::ByteSeq&, const Ice::Current&) override { arrivals.arrived(); }
    void onMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&) override
    {
        response = msg;
    }

    QxBench::MessageArrivals arrivals;
};

// The plug-in's side, on a thread of its own while the main thread is the
// GUI thread.
PluginBenchResults runPlugin(PluginBenchReceiver& receiver, const std::string& managerProxy)
{
    Ice::CommunicatorHolder plugin(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    const auto manager =
        KvrPlugin::IIceReceiverSessionManagerPrx::checkedCast(plugin->stringToProxy(managerProxy));
    Ice::ObjectAdapterPtr listeners = plugin->createObjectAdapter("");
    manager->ice_getConnection()->setAdapter(listeners);
    IceUtil::Handle<ArrivalListener> listenerServant = new ArrivalListener;
    const Ice::Identity listener = Ice::stringToIdentity("channelListener");
    listeners->add(listenerServant, listener);

    const KvrPlugin::IIceReceiverSessionPrx session =
        manager->getSession(std::to_string(QxBench::PluginChannelSession::number));
    const KvrPlugin::IIceVirtualChannelPrx channel = session->createVirtualChannel("bench");
    channel->addListener(listener);

    PluginBenchResults results;
    PluginBenchResults::time(
        kPings,
        [&](int) {
            manager->ice_ping();
            return Clock::now();
        },
        results.pingP50, results.pingP99);

    const Ice::ByteSeq small(64, 0x42);
    Ice::ByteSeq reply;
    PluginBenchResults::time(
        kRoundTrips,
        [&](int) {
            channel->sendMsgSync(small, reply);
            const auto end = Clock::now();
            if (reply != small)
                throw std::runtime_error("the Sender's echo differs");
            return end;
        },
        results.syncP50, results.syncP99);

    const Ice::ByteSeq large(PluginBenchReceiver::largeMessageSize, 0x5A);
    results.pluginRate = receiver.largeMessageRate([&] { channel->sendMsgAsync(large); });
    const auto direct = receiver.sender().proxyOn<KvrCore::VirtualChannelSessionIceIntfPrx>(
        plugin.communicator(), QxTest::ScriptedSender::channelName);
    direct->ice_ping();
    results.directRate = receiver.largeMessageRate([&] { direct->sendMsgAsync(large); });

    receiver.timeSenderMessages(kSenderMessages, small, listenerServant->arrivals, results);
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    PluginBenchReceiver::chooseOffscreenPlatform();
    QApplication app(argc, argv);

    const std::unique_ptr<PluginBenchReceiver> receiver = PluginBenchReceiver::start("plugin_bench");
    if (!receiver)
        return 1;

    // The plug-in manager's side: the interface factory's session manager on
    // an SSL adapter of the plug-in communicator.
    Ice::CommunicatorHolder pluginHost(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    Ice::ObjectAdapterPtr adapter =
        pluginHost->createObjectAdapterWithEndpoints("PluginManager", "ssl -h 127.0.0.1 -p 0");
    adapter->activate();
    Ice::Identity identity;
    receiver->factory().createIceServant(adapter, "::KvrPlugin::IIceReceiverSessionManager", identity);
    const std::string managerProxy = pluginHost->proxyToString(adapter->createProxy(identity));

    PluginBenchResults results;
    const std::string failure =
        PluginBenchReceiver::runBesideGuiThread(app, [&] { results = runPlugin(*receiver, managerProxy); });

    adapter->destroy();
    receiver->shutdown();
    if (!failure.empty()) {
        std::fprintf(stderr, "plugin_bench: %s\n", failure.c_str());
        return 1;
    }
    results.print("Plug-in channel over SSL loopback", "ice_ping from the plug-in", "Sender -> plug-in one-way 64 B",
                  "2 each way (plug-in bytes -> plug-in objects' bytes -> channel's bytes)");
    return 0;
}
