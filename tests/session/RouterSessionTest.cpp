// Sessions behind a Glacier2 router (a real glacier2router on 127.0.0.1,
// Debian package zeroc-glacier2); skipped where the router is not installed.
#include "ConnectTestSupport.h"
#include "SessionTestSupport.h"

#include "session/NullPhysicalDeviceSessionIce.h"
#include "session/ReceiverSecurityContext.h"
#include "support/RouterProcess.h"

#include "support/Gate.h"
#include "support/OperationScript.h"

#include <Glacier2/Glacier2.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>


namespace QxSessionTest {
namespace {

using QxTest::underThreadSanitizer;

using QxTest::ScriptedSender;

class RouterSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program() << " is not installed (Debian package zeroc-glacier2)";
        routerProxy = router.start("QxGlacier2/NullPermissionsVerifier");
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
        receiver = QxTest::makeIceCommunicator({{"Ice.Default.Router", routerProxy}});
        Glacier2::RouterPrx::checkedCast(receiver->getDefaultRouter())->createSession("user", "password");
        KvrCore::SessionIce::setRouterInUse();
    }

    void TearDown() override
    {
        KvrCore::SessionIce::resetRouterInUse();
        if (receiver)
            receiver->destroy();
        sender.shutdown();
    }

    QxTest::ScriptedSender sender;
    QxTest::RouterProcess router;
    std::string routerProxy;
    Ice::CommunicatorPtr receiver;
};

TEST_F(RouterSessionTest, SessionAnnouncesItselfByProxyAndKeepsTheRouterConnection)
{
    auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiver, nullptr);
    device->setTimeout(10000);
    device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiver, ScriptedSender::nullDeviceName), nullptr,
                    "", IceUtil::generateUUID(), IceUtil::generateUUID());
    const bool announced = sender.log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSessionAsProxy", 1, 60s);
    if (!announced)
        device->shutdown();
    ASSERT_TRUE(announced);
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::nullDeviceName, "connectRemoteSession"));

    // The servant's identity takes the category of the router's server side.
    const Ice::ObjectPrx server = Ice::RouterPrx::checkedCast(receiver->getDefaultRouter())->getServerProxy();
    EXPECT_EQ(server->ice_getIdentity().category, device->getOwnProxy()->ice_getIdentity().category);
    // The peer's address is the Sender's, not the router's.
    std::string host;
    int port = 0;
    ASSERT_TRUE(device->getPeerAddress(host, port));
    EXPECT_EQ("127.0.0.1", host);
    EXPECT_EQ(sender.port(), port);

    Ice::ConnectionPtr routerConnection = receiver->getDefaultRouter()->ice_getConnection();
    device->shutdown();
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "disconnectRemoteSession", 1, 60s));
    // The connection to the router stays open.
    EXPECT_NO_THROW(receiver->getDefaultRouter()->ice_fixed(routerConnection)->ice_ping());
}

// Two receiver sessions through one router session: their calls share the
// connection to the router. The end of one session, with its connect under
// way and a call the Sender answers late, leaves that connection and the
// router session to the other, whose calls go on.
class RoutedSessionsTest : public ConnectFixture
{
protected:
    void SetUp() override { routeThroughARouter(); }
};

TEST_F(RoutedSessionsTest, TheEndOfOneSessionLeavesTheRouterConnectionToTheOthers)
{
    Receiver::ReceiverSession& staying = connectedSession();
    const Ice::ConnectionPtr routerConnection = communicator->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    // The next connect's display properties come late, once the session
    // has begun to go.
    QxTest::Gate held;
    sender->script(ScriptedSender::displayName, "getDisplayProperties",
                   QxTest::OperationScript().onCall([&held](const Ice::Current&) { held.open(); }).delay(2s));
    Receiver::ReceiverSession& leaving = makeSession();
    leaving.getAuthenticationProvider()->start("127.0.0.1", sender->port());
    leaving.connect("127.0.0.1", sender->port());
    ASSERT_TRUE(held.wait(60s));
    sessions.erase(std::find_if(sessions.begin(), sessions.end(),
                                [&](const std::unique_ptr<Receiver::ReceiverSession>& s) { return s.get() == &leaving; }));

    EXPECT_EQ(routerConnection, communicator->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_TRUE(staying.isConnected());
    const size_t before = sender->log().count(ScriptedSender::mainName, "getSyncTimeout");
    Sender::ISenderIntfPrx main = sender->proxyOn<Sender::ISenderIntfPrx>(communicator, ScriptedSender::mainName);
    EXPECT_NO_THROW(main->getSyncTimeout());
    EXPECT_EQ(before + 1, sender->log().count(ScriptedSender::mainName, "getSyncTimeout"));
    EXPECT_EQ(routerConnection, main->ice_getConnection());
}

// Deleting a session whose Sender holds a call of its connect returns at
// once: the call, through the router's connection, which the session must
// not close, is cancelled on this side. The other session goes on.
TEST_F(RoutedSessionsTest, DeletingASessionWhoseSenderHoldsItsConnectCallReturnsAtOnce)
{
    Receiver::ReceiverSession& staying = connectedSession();
    const Ice::ConnectionPtr routerConnection = communicator->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    // Shared with the Sender's dispatch thread, which may still be leaving
    // the wait when the test's body has ended.
    const auto heldGate = std::make_shared<QxTest::Gate>();
    const auto releaseGate = std::make_shared<QxTest::Gate>();
    QxTest::Gate& held = *heldGate;
    QxTest::Gate& release = *releaseGate;
    // The Sender lets the held call go only at the end of the test.
    struct ReleaseAtEnd
    {
        QxTest::Gate& gate;
        ~ReleaseAtEnd() { gate.open(); }
    } releaseAtEnd{release};
    sender->script(ScriptedSender::displayName, "getDisplayProperties",
                   QxTest::OperationScript().onCall([heldGate, releaseGate](const Ice::Current&) {
                       heldGate->open();
                       releaseGate->wait(150s);
                   }));
    Receiver::ReceiverSession& leaving = makeSession();
    leaving.getAuthenticationProvider()->start("127.0.0.1", sender->port());
    leaving.connect("127.0.0.1", sender->port());
    ASSERT_TRUE(held.wait(60s));

    const auto started = std::chrono::steady_clock::now();
    sessions.erase(std::find_if(sessions.begin(), sessions.end(),
                                [&](const std::unique_ptr<Receiver::ReceiverSession>& s) { return s.get() == &leaving; }));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "[ measured ] the session with a held call went in " << took.count() << " ms" << std::endl;
    // Far below the invocation time-out (120 s), which a call left uncut waits for.
    EXPECT_LT(took.count(), 10000);
    EXPECT_FALSE(release.isOpen());

    EXPECT_EQ(routerConnection, communicator->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_TRUE(staying.isConnected());
    Sender::ISenderIntfPrx main = sender->proxyOn<Sender::ISenderIntfPrx>(communicator, ScriptedSender::mainName);
    EXPECT_NO_THROW(main->getSyncTimeout());
    EXPECT_EQ(routerConnection, main->ice_getConnection());
}

// A security context cut short (a cancel during the authentication) leaves
// the router's connection, which is every session's, open.
TEST_F(RoutedSessionsTest, ACutSecurityContextLeavesTheRouterConnectionOpen)
{
    const auto security = sender->proxyOn<SecurityNS::ISenderSecurityIntfPrx>(communicator, ScriptedSender::securityName);
    ASSERT_NO_THROW(security->ice_ping());
    const Ice::ConnectionPtr routerConnection = communicator->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_EQ(routerConnection, security->ice_getConnection());
    {
        SecurityNS::ReceiverSecurityContext context("127.0.0.1", security);
        // As after the context's calls: its proxy has the connection.
        ASSERT_NO_THROW(context.getSenderSecurityProxy()->ice_ping());
        context.closeSenderConnection();
    }
    EXPECT_EQ(routerConnection, communicator->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_NO_THROW(security->ice_ping());
    EXPECT_EQ(routerConnection, security->ice_getConnection());
}

// A device creation whose create call the Sender holds through the router
// (the router's connection, which the disconnect must not close) ends at the
// session's disconnect: the call is cut on this side, and the router's
// connection stays.
TEST_F(RoutedSessionsTest, ADisconnectCutsADeviceCreateCallTheSenderHolds)
{
    KvrCore::SessionIce::setRouterInUse();
    struct ResetAtEnd
    {
        ~ResetAtEnd() { KvrCore::SessionIce::resetRouterInUse(); }
    } resetAtEnd;
    Receiver::ReceiverSession& session = connectedSession();
    const KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();
    ASSERT_TRUE(object && object->isConnected());
    const Ice::ConnectionPtr routerConnection = communicator->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    auto held = std::make_shared<QxTest::Gate>();
    auto release = std::make_shared<QxTest::Gate>();
    struct ReleaseAtEnd
    {
        std::shared_ptr<QxTest::Gate> gate;
        ~ReleaseAtEnd() { gate->open(); }
    } releaseAtEnd{release};
    sender->script(ScriptedSender::sessionName, "createVirtualNullDevice",
                   QxTest::OperationScript().onCall([held, release](const Ice::Current&) {
                       held->open();
                       release->wait(20s);
                   }));
    std::future<std::string> creating = std::async(std::launch::async, [object] {
        try {
            object->createPhysicalNullDevice();
            return std::string("created");
        } catch (const Ice::Exception& e) {
            return std::string(e.ice_id());
        }
    });
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return held->isOpen(); }, 60000));

    const auto started = std::chrono::steady_clock::now();
    session.disconnect(Receiver::DisconnectLocal);
    const bool cut = creating.wait_for(5s) == std::future_status::ready;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    release->open();
    EXPECT_TRUE(cut) << "the create call still waits for the Sender";
    EXPECT_EQ("::Ice::InvocationCanceledException", creating.get());
    std::cout << "[ measured ] disconnect and the held create's end took " << took.count() << " ms" << std::endl;
    EXPECT_EQ(routerConnection, communicator->getDefaultRouter()->ice_getCachedConnection());
}

} // namespace
} // namespace QxSessionTest
