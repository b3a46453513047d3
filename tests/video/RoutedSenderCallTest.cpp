// Sessions that reach the scripted Sender through a real glacier2router
// (Debian package zeroc-glacier2) over SSL, with the real authentication and
// media set-up: every call of a connect goes out on the router's one
// connection, which a session must never close. Deleting a session whose
// Sender holds one of those calls cancels the call on this side and returns
// at once; the router session and the other sessions go on.
#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "session/CommandFactory.h"
#include "session/ICommand.h"
#include "session/IProxyContainer.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "session/SessionIce.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/OperationScript.h"
#include "support/RouterProcess.h"
#include "support/ScriptedSender.h"
#include "video/MediaStreamSetup.h"

#include <Glacier2/Glacier2.h>

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QxRoutedCallTest {
namespace {

using QxTest::ScriptedSender;
using namespace std::chrono_literals;

using QxTest::underThreadSanitizer;

// A time-out setting far off for one test: no call ends by it, only by what
// the test does.
class FarTimeout
{
public:
    explicit FarTimeout(const char* setting) : m_name(setting), m_saved(Receiver::getIntProperty(setting))
    {
        Receiver::setIntProperty(m_name, 600000);
    }
    ~FarTimeout() { Receiver::setIntProperty(m_name, m_saved); }
    FarTimeout(const FarTimeout&) = delete;
    FarTimeout& operator=(const FarTimeout&) = delete;

private:
    const std::string m_name;
    const int m_saved;
};

// A call the Sender holds until the test is done with the deletion, or
// until a guard that only a deletion waiting for the call reaches.
struct HeldCall
{
    static constexpr std::chrono::milliseconds kGuard{20000};

    void holdHere()
    {
        holding = true;
        arrived.open();
        release.wait(4 * kGuard); // only the watcher ends the hold
        holding = false;
    }
    // Releases the hold once the deletion is done, or at the guard.
    void watch()
    {
        done.wait(kGuard);
        release.open();
    }

    QxTest::Gate arrived, release, done;
    std::atomic<bool> holding{false};
};

class RoutedSenderCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (underThreadSanitizer())
            GTEST_SKIP() << "starting the router forks, which is not safe under ThreadSanitizer";
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program() << " is not installed (Debian package zeroc-glacier2)";
        const std::string routerProxy = m_router.startSecure("QxGlacier2/NullPermissionsVerifier");
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
        QxTest::IceProperties properties = QxAppTest::sslPropertiesWithProgramPools();
        properties["Ice.Default.Router"] = routerProxy;
        m_receiver = QxTest::makeIceCommunicator(properties);
        m_sender = std::make_unique<ScriptedSender>(QxAppTest::sslProperties());
        m_facade.setCommunicator(m_receiver);
        m_facade.createRouterSession("user", "password");
        SecurityNS::ReceiverSecurityContext::setRouterInUse();
        KvrCore::SessionIce::setRouterInUse();
        Receiver::ProxyContainer::setRouterInUse();
        offerAnonymous();
    }

    void TearDown() override
    {
        for (auto& session : m_sessions)
            QObject::disconnect(session.get(), nullptr, nullptr, nullptr);
        m_sessions.clear();
        if (m_receiver) {
            m_facade.close();
            m_receiver->destroy();
        }
        m_sender.reset();
        m_router.stop();
        Zindra::ZindraRegistry::instance()->removeAll();
        SecurityNS::ReceiverSecurityContext::resetRouterInUse();
        KvrCore::SessionIce::resetRouterInUse();
        Receiver::ProxyContainer::resetRouterInUse();
    }

    void offerAnonymous()
    {
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
    }

    Receiver::ReceiverSession& makeSession()
    {
        Receiver::SessionEnvironment environment;
        environment.communicator = m_receiver;
        environment.adapter = m_facade.getAdapter();
        environment.keloAdapter = m_facade.getKeloAdapter();
        environment.getIdOfSender = [this](const std::string& host, int port,
                                           const Receiver::SessionEnvironment::ConnectionWatch& watch) {
            return m_facade.getIdOfSender(host, static_cast<unsigned int>(port), watch);
        };
        environment.senderPollInterval = std::chrono::milliseconds(20);
        // No stream reaches a picture here: the held calls come before.
        environment.media = std::make_shared<Receiver::MediaStreamSetup>(
            [](int) { return Receiver::MediaStreamSetup::StreamObservers{}; },
            [this](bool kelo) { return kelo ? m_facade.getKeloAdapter() : m_facade.getAdapter(); });
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, m_model, m_facade);
        };
        m_sessions.push_back(std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment));
        return *m_sessions.back();
    }

    void dispatchConnect(Receiver::ReceiverSession& session)
    {
        Receiver::CommandFactory(&session)
            .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
    }

    // Deletes the session and says how long that took.
    std::chrono::milliseconds deleteSession(Receiver::ReceiverSession& session)
    {
        QObject::disconnect(&session, nullptr, nullptr, nullptr);
        const auto started = std::chrono::steady_clock::now();
        m_sessions.erase(std::find_if(m_sessions.begin(), m_sessions.end(),
                                      [&](const auto& s) { return s.get() == &session; }));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    }

    QxTest::RouterProcess m_router;
    Ice::CommunicatorPtr m_receiver;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    Receiver::DisplayModel m_model;
    std::vector<std::unique_ptr<Receiver::ReceiverSession>> m_sessions;
};

// One row per call of the connect after the security connection has opened:
// the authentication's (the plug-ins asked for, the methods, the security
// context's exchange), the proxy container's fetches (the display
// interface, the UDP switch) and the media set-up's (the capabilities, the
// first stream). The Sender holds the call; deleting the session returns far
// below the invocation time-out, while the call is still held, and a session
// connected earlier through the same router keeps working.
TEST_F(RoutedSenderCallTest, DeletingASessionWhoseSenderHoldsACallOfItsConnectReturnsAtOnce)
{
    const FarTimeout error("Network.Timeout.Error");
    const FarTimeout dialog("Network.Timeout.Dialog");
    Receiver::ReceiverSession& staying = makeSession();
    dispatchConnect(staying);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !staying.isConnecting(); }, 60000));
    ASSERT_TRUE(staying.isConnected());
    const Ice::ConnectionPtr routerConnection = m_receiver->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    struct Row
    {
        const std::string& object;
        const char* operation;
        int call;                                     // the call of the operation held: 1 the first
        const char* authenticator;                    // asks for the Sender's plug-ins when set
        std::function<void(ScriptedSender&)> arrange; // what the Sender offers for the row
    };
    const auto nothing = [](ScriptedSender&) {};
    const auto streams = [](ScriptedSender& sender) { sender.offerStreamControl(); };
    const Row rows[] = {
        {ScriptedSender::securityName, "getAvailableAuthenticatorPlugins", 1, "Acme", nothing},
        {ScriptedSender::securityName, "getSupportedAuthenticationMethods", 1, "", nothing},
        {ScriptedSender::securityName, "OpenContext", 1, "", nothing},
        {ScriptedSender::securityName, "Authorize", 1, "", nothing},
        {ScriptedSender::mainName, "getDisplayIntf", 1, "", nothing},
        {ScriptedSender::mainName, "getKeloSenderIntf", 1, "",
         [](ScriptedSender& sender) {
             sender.script(ScriptedSender::mainName, "getTransportCapabilities",
                           QxTest::OperationScript().answer(std::string("transportype:keloudp;transporttype:tcp")));
         }},
        // The receive pipeline's choice, then the codec selection's.
        {ScriptedSender::streamControlName, "getCapabilities", 1, "", streams},
        {ScriptedSender::streamControlName, "getCapabilities", 2, "", streams},
        {ScriptedSender::streamControlName, "createVideoStream", 1, "", streams},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " #" + std::to_string(row.call));
        row.arrange(*m_sender);
        const auto held = std::make_shared<HeldCall>();
        const auto calls = std::make_shared<std::atomic<int>>(0);
        m_sender->script(row.object, row.operation,
                         QxTest::OperationScript().onCall([held, calls, row](const Ice::Current&) {
                             if (++*calls == row.call)
                                 held->holdHere();
                         }));
        std::thread watcher([held] { held->watch(); });
        Receiver::ReceiverSession& leaving = makeSession();
        leaving.setAuthenticatorId(QString::fromLatin1(row.authenticator));
        dispatchConnect(leaving);
        const bool arrived = held->arrived.wait(60s);

        const std::chrono::milliseconds took = deleteSession(leaving);
        const bool deletedWhileHeld = held->holding;
        held->done.open();
        watcher.join();
        std::cout << "[ measured ] deleting the session during a held " << row.operation << " #" << row.call
                  << " took " << took.count() << " ms" << std::endl;
        m_sender->scripts().remove(row.object, row.operation);
        m_sender->scripts().remove(ScriptedSender::mainName, "getTransportCapabilities");
        m_sender->scripts().remove(ScriptedSender::mainName, "createStreamControl");
        offerAnonymous();
        ASSERT_TRUE(arrived) << "the connect did not reach " << row.operation;
        EXPECT_TRUE(deletedWhileHeld) << "the deletion waited for the held " << row.operation;
        // Far below the invocation time-out (600 s) and the hold's guard
        // (20 s), which a call left uncut waits for.
        EXPECT_LT(took.count(), 10000) << "milliseconds";

        // The router's connection, its session and the other session go on.
        EXPECT_EQ(routerConnection, m_receiver->getDefaultRouter()->ice_getCachedConnection());
        EXPECT_TRUE(staying.isConnected());
        Receiver::IProxyContainer* proxies = staying.getProxyContainer();
        ASSERT_NE(nullptr, proxies);
        const size_t before = m_sender->log().count(ScriptedSender::mainName, "getSyncTimeout");
        EXPECT_NO_THROW(proxies->getTwowaySenderPrx()->getSyncTimeout());
        EXPECT_EQ(before + 1, m_sender->log().count(ScriptedSender::mainName, "getSyncTimeout"));
    }
}

// A session with media streams through the router disconnects, and the
// Sender holds a call that tells it the streams end; deleting the session
// cuts the call on this side, far below the invocation time-out and while
// the Sender still holds it. The router's connection stays open, a session
// connected earlier goes on, and the streams' end of a session connected
// after, whose calls go out behind the cut one, reaches the Sender while the
// cut call is still held.
TEST_F(RoutedSenderCallTest, DeletingASessionCutsItsHeldStreamEndAndLeavesTheRouterConnectionToTheOthers)
{
    const FarTimeout error("Network.Timeout.Error");
    const auto journalCount = [this](const std::string& entry) {
        const std::vector<std::string> entries = m_sender->streams().journal.entries();
        return std::count(entries.begin(), entries.end(), entry);
    };
    const auto connectWithStreams = [&](Receiver::ReceiverSession& session) {
        const auto started = journalCount("cursor.start");
        dispatchConnect(session);
        return QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 60000) &&
               session.isConnected() && session.isMediaStreamConnection() &&
               QxTest::processEventsUntil([&] { return journalCount("cursor.start") == started + 1; }, 30000);
    };
    // Image updates only: the Sender offers its streams after this connect.
    Receiver::ReceiverSession& staying = makeSession();
    dispatchConnect(staying);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !staying.isConnecting(); }, 60000));
    ASSERT_TRUE(staying.isConnected());
    m_sender->offerStreamControl();
    Receiver::ReceiverSession& leaving = makeSession();
    ASSERT_TRUE(connectWithStreams(leaving));
    const Ice::ConnectionPtr routerConnection = m_receiver->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    const auto held = std::make_shared<HeldCall>();
    const auto destroys = std::make_shared<std::atomic<int>>(0);
    m_sender->streams().journal.setHook([held, destroys](const std::string& entry) {
        if (entry.rfind("ctl.destroyVideoStream", 0) == 0 && ++*destroys == 1)
            held->holdHere();
    });
    std::thread watcher([held] { held->watch(); });
    Receiver::CommandFactory(&leaving).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    const bool arrived = held->arrived.wait(60s);
    const std::chrono::milliseconds took = deleteSession(leaving);
    const bool deletedWhileHeld = held->holding;

    // The router's connection, its session and the other session go on.
    EXPECT_EQ(routerConnection, m_receiver->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_TRUE(staying.isConnected());
    Receiver::IProxyContainer* proxies = staying.getProxyContainer();
    EXPECT_NE(nullptr, proxies);
    if (proxies) {
        EXPECT_NO_THROW(proxies->getTwowaySenderPrx()->getSyncTimeout());
    }
    Receiver::ReceiverSession& next = makeSession();
    const bool nextConnected = connectWithStreams(next);
    if (nextConnected)
        Receiver::CommandFactory(&next).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    // Below the hold's guard (20 s), until which a call left uncut holds up
    // the calls behind it.
    const bool toldWhileHeld =
        nextConnected &&
        QxTest::processEventsUntil([&] { return journalCount("ctl.destroyNotificationStream not7") == 1; }, 10000) &&
        held->holding;
    held->done.open();
    watcher.join();
    m_sender->streams().journal.setHook(nullptr);
    std::cout << "[ measured ] deleting the session during a held stream destroy took " << took.count() << " ms"
              << std::endl;
    ASSERT_TRUE(arrived) << "the disconnect did not reach the streams' destroy";
    EXPECT_TRUE(deletedWhileHeld) << "the deletion waited for the held destroy";
    EXPECT_LT(took.count(), 10000) << "milliseconds";
    EXPECT_TRUE(nextConnected);
    EXPECT_TRUE(toldWhileHeld) << "the next session's streams' end waited for the held destroy";
    EXPECT_EQ(routerConnection, m_receiver->getDefaultRouter()->ice_getCachedConnection());
}

// A Sender that offers the UDP transport through the router: the switch to
// it, which closes the session's connections over TCP, leaves the router's
// connection, every session's, open, and the other session goes on.
TEST_F(RoutedSenderCallTest, ASwitchToTheUdpTransportLeavesTheRouterConnectionToTheOthers)
{
    Receiver::ReceiverSession& staying = makeSession();
    dispatchConnect(staying);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !staying.isConnecting(); }, 60000));
    ASSERT_TRUE(staying.isConnected());
    const Ice::ConnectionPtr routerConnection = m_receiver->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    m_sender->script(ScriptedSender::mainName, "getTransportCapabilities",
                     QxTest::OperationScript().answer(std::string("transportype:keloudp;transporttype:tcp")));
    Receiver::ReceiverSession& switching = makeSession();
    dispatchConnect(switching);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !switching.isConnecting(); }, 60000));
    ASSERT_EQ(1u, m_sender->log().count(ScriptedSender::mainName, "getKeloSenderIntf"));

    EXPECT_EQ(routerConnection, m_receiver->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_TRUE(staying.isConnected());
    Receiver::IProxyContainer* proxies = staying.getProxyContainer();
    ASSERT_NE(nullptr, proxies);
    EXPECT_NO_THROW(proxies->getTwowaySenderPrx()->getSyncTimeout());
}

} // namespace
} // namespace QxRoutedCallTest
