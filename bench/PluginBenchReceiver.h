#pragma once
// The receiver side the plug-in benchmarks share, in one process: the
// scripted Sender on a communicator of its own, a receiver session (session
// 0) connected to it over SSL loopback on a second communicator, and the
// plug-in interface factory over a director table holding that session (the
// type library registered in a temporary registry hive, never the user's).
// Made and shut down on the GUI thread; the plug-in's side runs on a thread
// of its own meanwhile.
#include "MessageArrivals.h"
#include "OneSessionDirector.h"
#include "PluginBenchResults.h"
#include "PluginChannelSession.h"
#include "SslPingSupport.h"

#include "plugins/ReceiverPluginManagerServantFactory.h"
#include "session/ReceiverSessionIce.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/TemporaryUserRegistry.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>
#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace QxBench {

class PluginBenchReceiver
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int largeMessages = 1000;
    static constexpr std::size_t largeMessageSize = 64 * 1024;
    static constexpr int sessionTimeout = 10000; // milliseconds

    // Throws std::runtime_error when the session does not connect.
    PluginBenchReceiver()
        : m_sender(sslProperties()), m_communicator(QxTest::makeIceCommunicator(sslProperties())),
          m_director(PluginChannelSession::number, &m_session)
    {
        m_object = KvrCore::ReceiverSessionIce::create(&m_session, m_communicator.communicator(), nullptr);
        m_object->setTimeout(sessionTimeout);
        m_session.setObject(m_object);
        m_object->connect(m_sender.proxyOn<KvrCore::SessionIceIntfPrx>(m_communicator.communicator(),
                                                                        QxTest::ScriptedSender::sessionName),
                          nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        if (!m_sender.log().waitFor(QxTest::ScriptedSender::sessionName, "connectRemoteSession", 1,
                                    std::chrono::seconds(10))) {
            shutdown();
            throw std::runtime_error("the receiver session did not connect");
        }
        m_factory = boost::make_shared<Receiver::ReceiverPluginManagerServantFactory>(&m_director, 10000);
    }
    ~PluginBenchReceiver() { shutdown(); }

    // Chooses the offscreen platform unless one is chosen; before the
    // application is made.
    static void chooseOffscreenPlatform()
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // A new receiver side, or null after printing why not, prefixed with
    // the program's name.
    static std::unique_ptr<PluginBenchReceiver> start(const char* program)
    {
        try {
            return std::make_unique<PluginBenchReceiver>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", program, e.what());
        }
        return nullptr;
    }

    PluginBenchReceiver(const PluginBenchReceiver&) = delete;
    PluginBenchReceiver& operator=(const PluginBenchReceiver&) = delete;

    QxTest::ScriptedSender& sender() { return m_sender; }
    Receiver::ReceiverPluginManagerServantFactory& factory() { return *m_factory; }

    // A twoway proxy to the scripted Sender's channel end made the way a
    // receiver channel makes its peer proxy: on the receiver's communicator,
    // with the session's time-outs and a connection of its own (a connection
    // id of its own), so plain calls cross the same kind of connection as the
    // channel's messages. Its ice_oneway() is the kind sendMsgAsync uses.
    KvrCore::VirtualChannelSessionIceIntfPrx senderChannelPeer() const
    {
        const auto proxy = m_sender.proxyOn<KvrCore::VirtualChannelSessionIceIntfPrx>(
            m_communicator.communicator(), QxTest::ScriptedSender::channelName);
        return KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(
            proxy->ice_timeout(sessionTimeout)
                ->ice_invocationTimeout(sessionTimeout)
                ->ice_secure(false)
                ->ice_connectionId(IceUtil::generateUUID()));
    }

    // Sends largeMessages one-way messages one after the other and waits until
    // the Sender has them all; messages/s.
    template <class Send> double largeMessageRate(Send send)
    {
        const std::size_t before = m_sender.log().count(QxTest::ScriptedSender::channelName, "sendMsgAsync");
        const auto start = Clock::now();
        for (int i = 0; i < largeMessages; ++i)
            send();
        if (!m_sender.log().waitFor(QxTest::ScriptedSender::channelName, "sendMsgAsync", before + largeMessages,
                                    std::chrono::seconds(120)))
            throw std::runtime_error("the Sender did not get every message");
        return largeMessages / std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Times rounds one-way messages from the Sender's channel end, each
    // until the plug-in's listener has noted its arrival; p50 and p99.
    void timeSenderMessages(int rounds, const Ice::ByteSeq& message, MessageArrivals& arrivals,
                            PluginBenchResults& results)
    {
        PluginBenchResults::time(
            rounds,
            [&](int i) {
                m_sender.channel().sendMsgAsyncToReceiver(message);
                return arrivals.waitFor(i);
            },
            results.senderP50, results.senderP99);
    }

    // Runs run() on a thread of its own while the calling thread, the GUI
    // thread, runs app's event loop until run() has returned; gives the text
    // of the exception run() threw, empty when it threw none.
    template <class Run> static std::string runBesideGuiThread(QCoreApplication& app, Run run)
    {
        std::string failure;
        std::thread plugin([&] {
            try {
                run();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        plugin.join();
        return failure;
    }

    // The factory goes first, then the channels, the session object and the
    // Sender. Safe to call more than once.
    void shutdown()
    {
        m_factory.reset();
        m_session.clearChannels();
        if (m_object) {
            m_object->shutdown();
            m_session.setObject(nullptr);
            m_object = nullptr;
        }
        m_sender.shutdown();
    }

private:
    QxTest::TemporaryUserRegistry m_registry;
    QxTest::ScriptedSender m_sender;
    Ice::CommunicatorHolder m_communicator;
    PluginChannelSession m_session;
    KvrCore::ReceiverSessionIcePtr m_object;
    OneSessionDirector m_director;
    boost::shared_ptr<Receiver::ReceiverPluginManagerServantFactory> m_factory;
};

} // namespace QxBench
