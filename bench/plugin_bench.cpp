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
#include "director/DirectorDoubles.h"
#include "plugins/IPluginDirector.h"
#include "plugins/ReceiverPluginManagerServantFactory.h"
#include "session/ReceiverSessionIce.h"
#include "session/VirtualChannelSession.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include "Percentile.h"
#include "SslPingSupport.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>
#include <KvrCore/VirtualChannelSessionIceIntf.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>
#include <KvrPlugin/IIceVirtualChannel.h>
#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <QApplication>
#include <QMetaObject>

#include <boost/make_shared.hpp>

#include <atomic>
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
using QxBench::percentile;

constexpr int kSession = 0;
constexpr int kRoundTrips = 10000;
constexpr int kPings = 10000;
constexpr int kLargeMessages = 1000;
constexpr int kSenderMessages = 2000;

double microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// A receiver session whose channels are real: each goes over the receiver
// session object connected to the scripted Sender.
class ChannelSession : public DirectorTest::ScriptedSession
{
public:
    ChannelSession() : ScriptedSession(kSession) { connected = true; }
    ~ChannelSession() override { clearChannels(); }

    void setObject(const KvrCore::ReceiverSessionIcePtr& object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_object = object;
    }
    // Each channel takes itself out of the receiver session as it goes.
    void clearChannels()
    {
        std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> channels;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            channels.swap(m_channels);
        }
    }

    IceUtil::Handle<KvrCore::ReceiverSessionIce> getReceiverSessionIce() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_object;
    }
    Receiver::VirtualChannelSession* createVirtualChannelSession(const std::string& type) override
    {
        auto channel = std::make_unique<Receiver::VirtualChannelSession>(type, this);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.push_back(std::move(channel));
        return m_channels.back().get();
    }
    Receiver::VirtualChannelSession* getVirtualChannelSession(const std::string& id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& channel : m_channels)
            if (channel->getSessionId() == id)
                return channel.get();
        throw Utilities::Exception("ReceiverSession::getVirtualChannelSession: Virtual channel not found.");
    }
    std::vector<Receiver::VirtualChannelSession*> getVirtualChannelSessions() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Receiver::VirtualChannelSession*> channels;
        for (const auto& channel : m_channels)
            channels.push_back(channel.get());
        return channels;
    }
    void addVirtualChannelSession(std::unique_ptr<Receiver::VirtualChannelSession> channel) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.push_back(std::move(channel));
    }

private:
    std::mutex m_mutex;
    KvrCore::ReceiverSessionIcePtr m_object;
    std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> m_channels;
};

// The director's table with the one session and no window.
class OneSessionDirector : public Receiver::IPluginDirector
{
public:
    explicit OneSessionDirector(Receiver::IReceiverSession* session) : m_session(session) {}
    Receiver::IReceiverSession* getSession(int number) override
    {
        if (number != kSession)
            throw Utilities::Exception("UIDirector::getSession: Session not found.");
        return m_session;
    }
    std::vector<Receiver::IReceiverSession*> getSessions() override { return {m_session}; }
    Receiver::IPluginViewWindow* getDisplayViewWindow(int) override
    {
        throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
    }
    KvrUtils::CSignal<int>& sessionCreated() override { return m_created; }

private:
    Receiver::IReceiverSession* const m_session;
    KvrUtils::CSignal<int> m_created;
};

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

// Sequential 64 KiB one-way messages until the Sender has them all; messages/s.
template <class Send> double largeMessageRate(QxTest::ScriptedSender& sender, Send send)
{
    const Ice::ByteSeq large(64 * 1024, 0x5A);
    const std::size_t before = sender.log().count(QxTest::ScriptedSender::channelName, "sendMsgAsync");
    const auto start = Clock::now();
    for (int i = 0; i < kLargeMessages; ++i)
        send(large);
    if (!sender.log().waitFor(QxTest::ScriptedSender::channelName, "sendMsgAsync", before + kLargeMessages,
                              std::chrono::seconds(120)))
        throw std::runtime_error("the Sender did not get every message");
    return kLargeMessages / std::chrono::duration<double>(Clock::now() - start).count();
}

// The plug-in's side, on a thread of its own while the main thread is the
// GUI thread.
Results runPlugin(QxTest::ScriptedSender& sender, const std::string& managerProxy)
{
    Ice::CommunicatorHolder plugin(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    const auto manager =
        KvrPlugin::IIceReceiverSessionManagerPrx::checkedCast(plugin->stringToProxy(managerProxy));
    Ice::ObjectAdapterPtr listeners = plugin->createObjectAdapter("");
    manager->ice_getConnection()->setAdapter(listeners);
    IceUtil::Handle<ArrivalListener> arrivals = new ArrivalListener;
    const Ice::Identity listener = Ice::stringToIdentity("channelListener");
    listeners->add(arrivals, listener);

    const KvrPlugin::IIceReceiverSessionPrx session = manager->getSession(std::to_string(kSession));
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

    results.pluginRate = largeMessageRate(sender, [&](const Ice::ByteSeq& m) { channel->sendMsgAsync(m); });
    const auto direct = sender.proxyOn<KvrCore::VirtualChannelSessionIceIntfPrx>(
        plugin.communicator(), QxTest::ScriptedSender::channelName);
    direct->ice_ping();
    results.directRate = largeMessageRate(sender, [&](const Ice::ByteSeq& m) { direct->sendMsgAsync(m); });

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

    QxTest::ScriptedSender sender(QxBench::sslProperties());
    Ice::CommunicatorHolder receiver(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    ChannelSession session;
    KvrCore::ReceiverSessionIcePtr object =
        KvrCore::ReceiverSessionIce::create(&session, receiver.communicator(), nullptr);
    object->setTimeout(10000);
    session.setObject(object);
    object->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiver.communicator(),
                                                               QxTest::ScriptedSender::sessionName),
                    nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
    if (!sender.log().waitFor(QxTest::ScriptedSender::sessionName, "connectRemoteSession", 1,
                              std::chrono::seconds(10))) {
        std::fprintf(stderr, "the receiver session did not connect\n");
        return 1;
    }

    // The plug-in manager's side: the interface factory's session manager on
    // an SSL adapter of the plug-in communicator.
    Ice::CommunicatorHolder pluginHost(QxTest::makeIceCommunicator(QxBench::sslProperties()));
    Ice::ObjectAdapterPtr adapter =
        pluginHost->createObjectAdapterWithEndpoints("PluginManager", "ssl -h 127.0.0.1 -p 0");
    adapter->activate();
    OneSessionDirector director(&session);
    auto factory = boost::make_shared<Receiver::ReceiverPluginManagerServantFactory>(&director, 10000);
    Ice::Identity identity;
    factory->createIceServant(adapter, "::KvrPlugin::IIceReceiverSessionManager", identity);
    const std::string managerProxy = pluginHost->proxyToString(adapter->createProxy(identity));

    Results results;
    std::string failure;
    std::thread pluginThread([&] {
        try {
            results = runPlugin(sender, managerProxy);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    pluginThread.join();

    adapter->destroy();
    factory.reset();
    session.clearChannels();
    object->shutdown();
    session.setObject(nullptr);
    object = nullptr;
    sender.shutdown();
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
