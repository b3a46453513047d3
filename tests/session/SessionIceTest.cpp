/*
 * Exercises one device session type, from creation through connect, calls and disconnect to the
 * release of its servant and adapter. Connected tests run against the scripted Sender's null
 * device, and because the Sender handles calls on its own threads, they wait for its log or its
 * peer proxy before checking the far end. The remaining tests never connect and call
 * createServant, removeServant and removeAdaper directly, to show which adapter the session owns
 * and what it lets go.
 */
#include "SessionTestSupport.h"

#include "session/NullPhysicalDeviceSessionIce.h"
#include "session/NullPhysicalDeviceSessionIceImpl.h"

#include <KvrCore/NullPhysicalDeviceSessionIceIntf.h>

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

class SessionIceTest : public ReceiverSessionFixture
{
protected:
    // Runs before the base fixture is torn down, so the devices shut down while the communicator
    // and the Sender they use still exist.
    ~SessionIceTest() override
    {
        for (auto& device : devices)
            device->shutdown();
    }

    // The device is recorded before it connects, so a connect that throws still gets its shutdown.
    // On return the Sender may not have handled the announcement yet, so tests that need the peer
    // wait for it.
    KvrCore::NullPhysicalDeviceSessionIcePtr connectDevice()
    {
        auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiverCommunicator, nullptr);
        devices.push_back(device);
        device->setTimeout(5000);
        device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::nullDeviceName),
                        nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        return device;
    }

    std::vector<KvrCore::NullPhysicalDeviceSessionIcePtr> devices;
};

TEST_F(SessionIceTest, ConnectOpensAConnectionOfItsOwnAndAnnouncesTheServant)
{
    auto first = connectDevice();
    auto second = connectDevice();
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSession", 2, 60s));

    EXPECT_TRUE(first->isConnected());
    EXPECT_TRUE(first->isRemoteSessionConnected());
    EXPECT_NE(std::string::npos, first->getStatus().find("remote address = 127.0.0.1:"));
    EXPECT_FALSE(first->isSecure()); // tcp
    // The own proxy is marked secure although this connection runs over tcp, so the two answers
    // differ.
    EXPECT_TRUE(first->getOwnProxy()->ice_isSecure());
    EXPECT_NE(first->getSessionId(), second->getSessionId());

    // The log notes the connection each call came in on; two different entries show that the
    // sessions do not share one.
    std::vector<std::string> connections;
    for (const auto& call : sender.log().calls())
        if (call.operation == "connectRemoteSession")
            connections.push_back(call.connection);
    ASSERT_EQ(2u, connections.size());
    EXPECT_NE(connections[0], connections[1]);
}

TEST_F(SessionIceTest, HelloWorldTravelsBothWays)
{
    auto device = connectDevice();
    // Until the Sender has the peer proxy it has nobody to greet.
    ASSERT_TRUE(waitUntil([&] { return sender.nullDevice().peer(); }));

    device->helloWorld();
    ASSERT_TRUE(waitUntil([&] { return sender.nullDevice().greetings() == 1; }));

    // The receiver's servant prints in this process, so the capture starts before the greeting and
    // is read once greetPeer() has returned.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(sender.nullDevice().greetPeer());
    EXPECT_EQ("NullPhysicalDeviceSessionIce::helloWorld(): Hello World!\n", testing::internal::GetCapturedStdout());

    // Switching off reaches the peer, which mirrors it back once.
    device->disable();
    EXPECT_FALSE(device->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sender.nullDevice().enabled(); }));
    EXPECT_EQ("NullPhysicalDeviceSessionIce", device->getSessionName());
}

TEST_F(SessionIceTest, DisconnectTellsThePeerAndReleasesTheServant)
{
    auto device = connectDevice();
    ASSERT_TRUE(waitUntil([&] { return sender.nullDevice().peer(); }));
    device->disconnect();
    EXPECT_EQ("disconnected", device->getStatus());
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(device->getServant());
    EXPECT_FALSE(device->getAdapter());
    ASSERT_TRUE(waitUntil([&] { return sender.nullDevice().peer() == 0; }));
}

TEST_F(SessionIceTest, UnconnectedSessionMakesNoCallsAndKeepsItsServantUntilShutdown)
{
    auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiverCommunicator, nullptr);
    EXPECT_EQ("disconnected", device->getStatus());
    // None of these calls has a peer to go to; the empty log at the end shows that nothing was
    // sent.
    device->enable();
    device->helloWorld();
    device->disconnect();
    // Disconnecting a session that never connected leaves the servant in place, unlike the
    // disconnect of a connected one; shutdown releases it.
    EXPECT_TRUE(device->getServant());
    device->shutdown();
    EXPECT_FALSE(device->getServant());
    EXPECT_TRUE(sender.log().calls().empty());
}

TEST_F(SessionIceTest, OwnEndpointsAdapterGetsTheTimeoutAndFacetsInOrder)
{
    struct Case
    {
        int timeout;
        std::string expected;
    };
    // A positive time-out is written into the endpoint as it is, and -1 becomes the word infinite.
    for (const Case& c : {Case{3000, "tcp -h 127.0.0.1 -p 0 -t 3000"}, Case{-1, "tcp -h 127.0.0.1 -p 0 -t infinite"}}) {
        auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiverCommunicator, nullptr);
        device->setTimeout(c.timeout);
        Ice::ObjectPtr facetServant = new KvrCore::NullPhysicalDeviceSessionIceImpl(nullptr);
        device->addFacet(facetServant, "first");
        // The name is the adapter's and also the prefix of its endpoint property; a fresh one each
        // round keeps the two cases apart.
        const std::string name = IceUtil::generateUUID();
        Ice::ObjectPrx own = device->createServant("tcp -h 127.0.0.1 -p 0", name, IceUtil::generateUUID());
        EXPECT_EQ(c.expected, receiverCommunicator->getProperties()->getProperty(name + ".Endpoints"));
        ASSERT_TRUE(device->getAdapter());
        EXPECT_TRUE(device->hasOwnAdapter());
        EXPECT_TRUE(device->getAdapter()->findFacet(own->ice_getIdentity(), "first"));
        // A second call keeps the adapter it holds.
        Ice::ObjectAdapterPtr held = device->getAdapter();
        // Servant and adapter are released separately: the first call leaves the adapter, the
        // second drops the session's reference to it while the local handle keeps the object.
        device->removeServant();
        EXPECT_FALSE(device->getServant());
        device->removeAdaper();
        EXPECT_FALSE(device->getAdapter());
        EXPECT_TRUE(held);
        device->shutdown();
    }
}

TEST_F(SessionIceTest, SharedAdapterIsNeverDeactivated)
{
    // An adapter passed in belongs to the caller: the session keeps its reference through
    // removeAdaper(), and the test destroys the adapter after the session's shutdown.
    Ice::ObjectAdapterPtr shared = receiverCommunicator->createObjectAdapter("");
    auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiverCommunicator, shared);
    device->createServant(shared, "", "", IceUtil::generateUUID());
    EXPECT_FALSE(device->hasOwnAdapter());
    device->removeServant();
    device->removeAdaper();
    EXPECT_EQ(shared, device->getAdapter());
    EXPECT_NO_THROW(shared->getName());
    device->shutdown();
    shared->destroy();
}

TEST_F(SessionIceTest, FailedCreateServantReleasesAndRaises)
{
    auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiverCommunicator, nullptr);
    // The null adapter makes the call throw, and no half-made proxy may remain in the session
    // afterwards.
    EXPECT_THROW(device->createServant(nullptr, "", "", "x"), IceUtil::NullHandleException);
    EXPECT_FALSE(device->getOwnProxy());
    device->shutdown();
}

} // namespace
} // namespace QxSessionTest
