// A plug-in's new virtual channel with a real receiver session and the
// scripted Sender: the Sender's create call and the channel's pairing (its
// readiness question) wait on
// the plug-in's thread, never on the GUI thread, and the session's disconnect
// or end cuts them at once; a channel that the session disconnected from
// meanwhile is dropped, not handed to the plug-in.
#include "PluginObjectDoubles.h"

#include "core/PluginException.h"
#include "plugins/ReceiverPluginSession.h"
#include "session/ConnectTestSupport.h"
#include "session/ReceiverSessionIce.h"
#include "session/VirtualChannelOpener.h"
#include "support/Gate.h"
#include "support/StallWatch.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>

namespace QxPluginTest {
namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

// Joins the connected-session fixture to a fake director, through which the plug-in objects look
// sessions up by number, and a gate that scripted Sender calls can wait at.
class PluginChannelSenderTest : public QxSessionTest::ConnectFixture
{
protected:
    // Opening the gate first lets a Sender call that is still held return. The shutdown flag is
    // static and onPluginThread sets it when a call times out, so it is reset here or it would
    // carry over into later tests.
    ~PluginChannelSenderTest() override
    {
        gate->open();
        Utilities::CustomEventObject::setShutdownStarted(false);
        runDeferredDeletes();
    }

    // A connected session the plug-in objects find through the director.
    Receiver::ReceiverSession& pluginSession()
    {
        Receiver::ReceiverSession& session = connectedSession();
        director.addSession(&session);
        return session;
    }
    void destroy(Receiver::ReceiverSession& session)
    {
        // The director's table holds raw pointers, so the entry goes before the session does; a
        // later look-up then throws instead of returning a dead session.
        director.removeSession(session.getSessionNumber());
        ConnectFixture::destroy(session);
    }

    FakePluginDirector director;
    // Shared, because a script's callback keeps its own reference and may still be waiting when
    // the test body has left.
    std::shared_ptr<QxTest::Gate> gate = std::make_shared<QxTest::Gate>();
};

TEST_F(PluginChannelSenderTest, ANewChannelCarriesThePluginsMessagesToTheSender)
{
    Receiver::ReceiverSession& session = pluginSession();
    Receiver::ReceiverPluginSession object(&director, session.getSessionNumber());
    // The call runs on its own thread while this one handles events, as the creation may need the
    // GUI loop to turn.
    const auto channel = onPluginThread([&] { return object.createVirtualChannel("printer"); });
    ASSERT_TRUE(channel);
    EXPECT_EQ("printer", channel->getType());
    ASSERT_EQ(1u, session.shareVirtualChannelSessions().size());
    EXPECT_EQ(channel->getId(), session.shareVirtualChannelSessions()[0]->getSessionId());
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::channelName, "connectRemoteSession"));

    onPluginThread([&] { channel->sendMsgAsync({'h', 'i'}); });
    // The send does not wait for delivery, so the test turns the event loop until the Sender has
    // recorded the message; 30 seconds is just a hang guard.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !sender->channel().messages().empty(); }, 30000));
    EXPECT_EQ((Ice::ByteSeq{'h', 'i'}), sender->channel().messages()[0]);
}

TEST_F(PluginChannelSenderTest, AHeldCreationNeitherStallsTheGuiThreadNorHoldsUpTheDisconnectOrTheEnd)
{
    struct Case
    {
        std::string object;
        std::string operation; // the call the Sender holds
        bool disconnectFirst;  // else the session ends while the call is held
    };
    // Both calls that a creation waits on are held in turn, each cut once by a disconnect and once
    // by the session's end.
    const Case cases[] = {
        {ScriptedSender::sessionName, "createVirtualChannel", true},
        {ScriptedSender::sessionName, "createVirtualChannel", false},
        // The pairing tells the Sender's side oneway, then asks it whether
        // it takes messages.
        {ScriptedSender::channelName, "isReadyToSend", true},
        {ScriptedSender::channelName, "isReadyToSend", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + (c.disconnectFirst ? ", disconnect" : ", end"));
        Receiver::ReceiverSession& session = pluginSession();
        // Kept by handle because the device sessions are checked at the end of the pass, when the
        // session itself may already be destroyed.
        const KvrCore::ReceiverSessionIcePtr receiverObject = session.getReceiverSessionIce();
        ASSERT_TRUE(receiverObject);
        auto object =
            boost::make_shared<Receiver::ReceiverPluginSession>(&director, session.getSessionNumber());
        // Shared with the callback rather than captured by reference, since the callback can
        // outlast this pass of the loop.
        auto arrived = std::make_shared<std::atomic<int>>(0);
        const std::shared_ptr<QxTest::Gate> held = gate;
        sender->script(c.object, c.operation, OperationScript().onCall([held, arrived](const Ice::Current&) {
            ++*arrived;
            held->wait(20s); // a receiver that waits for it fails below instead of hanging
        }));

        QxTest::StallWatch stalls;
        // Turns each outcome into a text, so that a created channel, a null result and a
        // PluginException can be told apart in one comparison.
        std::future<std::string> creating = std::async(std::launch::async, [object] {
            try {
                return object->createVirtualChannel("held") ? std::string("created") : std::string("null");
            } catch (const KvrPlugin::PluginException&) {
                return std::string("PluginException");
            }
        });
        // Cutting earlier would prove nothing: the creation has to be waiting inside the Sender's
        // call first.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() == 1; }, 30000));
        // The GUI thread turns on while the Sender holds the call.
        const auto heldSince = std::chrono::steady_clock::now();
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return std::chrono::steady_clock::now() - heldSince > 300ms; }, 30000));

        const auto start = std::chrono::steady_clock::now();
        if (c.disconnectFirst)
            session.disconnect(Receiver::DisconnectLocal);
        else
            destroy(session);
        const auto ended =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The hold lasts up to 20 seconds, so an end within 2 seconds cannot have waited for the
        // Sender's answer.
        EXPECT_LT(ended.count(), 2000) << "ms";
        // About 0.3 seconds of holding, under 2 for the cut and at most 5 here stay well below the
        // 20-second hold, so a result in time comes from the cut and not from the hold running
        // out.
        const bool cut = QxTest::processEventsUntil(
            [&] { return creating.wait_for(0s) == std::future_status::ready; }, 5000);
        EXPECT_TRUE(cut) << "the plug-in's creation still waits for the Sender";
        // Without this, get() below would block until the hold ran out.
        if (!cut)
            gate->open();
        EXPECT_EQ("PluginException", creating.get());
        EXPECT_LT(stalls.longest().count(), 500) << "ms the GUI thread stood still";
        EXPECT_TRUE(receiverObject->getDeviceSessions().empty());
        // In the other cases the session is already destroyed and must not be touched.
        if (c.disconnectFirst) {
            EXPECT_TRUE(session.shareVirtualChannelSessions().empty());
            destroy(session);
        }
        std::cout << "[ measured ] " << c.operation << (c.disconnectFirst ? ": disconnect " : ": end ")
                  << ended.count() << " ms, longest GUI stall " << stalls.longest().count() << " ms"
                  << std::endl;
        // An empty script replaces the holding one, so the next pass can connect and create
        // without meeting the old hold.
        sender->script(c.object, c.operation, OperationScript());
    }
}

// Does by hand the two steps of a creation, opening and adopting, to place a disconnect exactly
// between them.
TEST_F(PluginChannelSenderTest, AChannelOpenedAcrossADisconnectIsNotTaken)
{
    Receiver::ReceiverSession& session = pluginSession();
    const std::shared_ptr<Receiver::VirtualChannelOpener> opener = session.virtualChannelOpener();
    ASSERT_TRUE(opener);
    // get() blocks this thread without handling events, so the opening has to finish without help
    // from the GUI loop.
    const KvrCore::VirtualChannelSessionIntfPtr device =
        std::async(std::launch::async, [opener] { return opener->open("late"); }).get();
    ASSERT_TRUE(device);
    const KvrCore::ReceiverSessionIcePtr receiverObject = session.getReceiverSessionIce();
    // The opened device is listed with the receiver object before any adoption, so a refused
    // channel would linger there if nothing removed it.
    ASSERT_EQ(1u, receiverObject->getDeviceSessions().size());

    session.disconnect(Receiver::DisconnectLocal);
    EXPECT_FALSE(session.virtualChannelOpener());
    // The opener from before the disconnect is still held here, yet the session must refuse its
    // device. The refused device is then the caller's to discard, after which neither list holds
    // it and it reads as not connected.
    EXPECT_FALSE(session.adoptVirtualChannel(*opener, device));
    opener->discard(device);
    EXPECT_TRUE(session.shareVirtualChannelSessions().empty());
    EXPECT_TRUE(receiverObject->getDeviceSessions().empty());
    EXPECT_FALSE(device->isConnected());
}

} // namespace
} // namespace QxPluginTest
