/*
 * Follows virtual channels from opening to removal. The Sender opens one by a call on the
 * receiver's session, the receiver by constructing a handle with an owner; in a connected session
 * either way leads to a device session at the session object and to connectRemoteSession in the
 * scripted Sender's log. Destroying the handle takes the device session away again. Other tests
 * check that malformed proxy texts, overlong types and surplus channels are refused and leave no
 * channel behind. Calls through receiverAtSender come after connectObject; one test stops at
 * createObject to show the unconnected state.
 */
#include "SessionTestSupport.h"

#include "app/LogCapture.h"
#include "RecordingVirtualChannel.h"
#include "session/ReceiverSessionIceImpl.h"

#include <boost/make_shared.hpp>

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

class VirtualChannelTest : public ReceiverSessionFixture
{
};

TEST_F(VirtualChannelTest, SenderOpenedChannelIsAnsweredAfterItIsConnected)
{
    connectObject();
    receiverAtSender()->createVirtualChannel(sender.proxyString(ScriptedSender::channelName), "printer");
    // The answer arrives only after the channel was created, connected and announced.
    ASSERT_EQ(1u, owner.channelCount());
    EXPECT_TRUE(sender.log().waitFor(ScriptedSender::channelName, "connectRemoteSession", 1, 60s));
    Receiver::VirtualChannelSession* channel = owner.channel(0);
    EXPECT_EQ("printer", channel->getType());

    auto plugin = boost::make_shared<RecordingVirtualChannel>();
    channel->setVirtualChannel(plugin);
    channel->sendMsgAsync({1, 2, 3});
    EXPECT_EQ((Ice::ByteSeq{4, 5}), channel->sendMsgSync({4, 5}));
    EXPECT_TRUE(channel->isReadyToSend());
    // The asynchronous {1, 2, 3} and the two-way {4, 5} both count, and the first may be recorded
    // after the second was answered.
    ASSERT_TRUE(waitUntil([&] { return sender.channel().messages().size() == 2; }));

    // The Sender's side reaches the plug-in over the channel.
    ASSERT_TRUE(waitUntil([&] { return sender.channel().peer(); }));
    // A two-way proxy makes each call return only after the receiver has handled it, so the reply
    // and readyCalls can be checked without waiting.
    auto back = KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(sender.channel().peer()->ice_twoway());
    Ice::ByteSeq reply;
    back->sendMsgSync({7, 8}, reply);
    EXPECT_EQ((Ice::ByteSeq{8, 7}), reply);
    back->readyToSend();
    EXPECT_EQ(1, plugin->readyCalls);

    // Copied now, because clearing the channels destroys the handle that channel points to.
    const std::string id = channel->getSessionId();
    owner.clearChannels(); // the handle removes its device session
    for (const auto& device : object->getDeviceSessions())
        EXPECT_NE(id, device->getSessionId());
}

TEST_F(VirtualChannelTest, ForgedChannelTextsAreRefusedAtOnce)
{
    connectObject();
    // Among these are a host option without its value, an unclosed quote, an unknown option and
    // port 99999, beyond the highest TCP port 65535.
    const std::string texts[] = {"", ":", "Channel:tcp -h", "\"unterminated", "Channel -z",
                                 "Channel:tcp -h 127.0.0.1 -p 99999", std::string(4096, '@')};
    for (const std::string& text : texts) {
        EXPECT_ANY_THROW(receiverAtSender()->createVirtualChannel(text, "x")) << text;
    }
    EXPECT_EQ(0u, owner.channelCount());
    // A refused text must not lead to a connection attempt either.
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::channelName, "connectRemoteSession"));
}

TEST_F(VirtualChannelTest, ChannelCountAndTypeLengthAreCappedPerSession)
{
    connectObject();
    const std::string text = sender.proxyString(ScriptedSender::channelName);
    const std::size_t maxType = KvrCore::ReceiverSessionIce::maxVirtualChannelTypeLength;
    const std::size_t maxChannels = KvrCore::ReceiverSessionIce::maxVirtualChannels;
    // One byte over the limit checks the exact boundary; 200 KiB checks a type far beyond it.
    for (const std::size_t length : {maxType + 1, std::size_t(200 * 1024)}) {
        try {
            receiverAtSender()->createVirtualChannel(text, std::string(length, 't'));
            ADD_FAILURE() << "a type of " << length << " bytes was taken";
        } catch (const Ice::UnknownException& e) {
            // An exception the operation does not declare reaches the caller as UnknownException.
            // Its text is checked so that a refusal for some other reason does not pass.
            EXPECT_NE(std::string::npos, e.unknown.find("virtual channel type longer than")) << e.unknown;
        }
    }
    EXPECT_EQ(0u, owner.channelCount());
    // Exactly the maximum length is still accepted. This channel takes the first place, which is
    // why the loop below starts at 1.
    receiverAtSender()->createVirtualChannel(text, std::string(maxType, 't'));
    for (std::size_t i = 1; i < maxChannels; ++i)
        receiverAtSender()->createVirtualChannel(text, "c" + std::to_string(i));
    ASSERT_EQ(maxChannels, owner.channelCount());
    // Repeated to show that a refused request neither uses up nor frees a place.
    for (int extra = 0; extra < 3; ++extra) {
        try {
            receiverAtSender()->createVirtualChannel(text, "one too many");
            ADD_FAILURE() << "channel " << maxChannels + 1 + extra << " was taken";
        } catch (const Ice::UnknownException& e) {
            EXPECT_NE(std::string::npos, e.unknown.find("virtual channels in one session")) << e.unknown;
        }
    }
    EXPECT_EQ(maxChannels, owner.channelCount());
    EXPECT_EQ(maxChannels, object->getDeviceSessions().size());
    // Channels that are gone make room again.
    owner.clearChannels();
    receiverAtSender()->createVirtualChannel(text, "again");
    EXPECT_EQ(1u, owner.channelCount());
}

TEST_F(VirtualChannelTest, ChannelTextNamingAnotherEndpointIsReachedOverTheIncomingConnection)
{
    connectObject();
    // A listener the receiver must never contact.
    QxTest::ScriptedSender trap;
    // A well-formed proxy text, but with the trap's port as its endpoint.
    const std::string text = "Channel -t -e 1.0:tcp -h 127.0.0.1 -p " + std::to_string(trap.port());
    receiverAtSender()->createVirtualChannel(text, "t");
    ASSERT_EQ(1u, owner.channelCount());
    EXPECT_TRUE(sender.log().waitFor(ScriptedSender::channelName, "connectRemoteSession", 1, 60s));
    // Checked after the Sender has logged the connect call, when the receiver has already chosen
    // its way.
    EXPECT_TRUE(trap.log().calls().empty());
}

TEST_F(VirtualChannelTest, ReceiverOpenedChannelAndAFailingRemoval)
{
    connectObject();
    {
        // The inner scope ends the handle's life, so that the check after it sees the device
        // session removed.
        Receiver::VirtualChannelSession channel("scanner", &owner);
        ASSERT_TRUE(sender.log().waitFor(ScriptedSender::channelName, "connectRemoteSession", 1, 60s));
        EXPECT_EQ(std::vector<std::string>{"scanner"}, sender.session().channelTypes());
        EXPECT_EQ("scanner", channel.getType());
        EXPECT_EQ(1u, object->getDeviceSessions().size());
    }
    EXPECT_TRUE(object->getDeviceSessions().empty());

    // Created outside the scope below, because the expected line is logged by the handle's
    // destructor.
    QxAppTest::LogCapture log(TRACE_ERROR);
    {
        Receiver::VirtualChannelSession channel("scanner", &owner);
        // With no session object left the removal fails, and the destructor has to log that
        // instead of letting the exception out.
        owner.setObject(nullptr); // the session object is gone before the handle
    }
    EXPECT_TRUE(log.contains("VirtualChannelSession::~VirtualChannelSession() Exception removing virtual channel session."));
}

TEST_F(VirtualChannelTest, ChannelRequestOfAnUnconnectedObjectIsCreatedButNotAnnounced)
{
    createObject();
    // Called on the object directly, as there is no connected Sender to send the request. The
    // channel is returned, but the owner is not told of it.
    auto channel = object->doCreateVirtualChannel(
        KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(
            receiverCommunicator->stringToProxy(sender.proxyString(ScriptedSender::channelName))),
        "t");
    ASSERT_TRUE(channel);
    EXPECT_FALSE(channel->isConnected());
    EXPECT_EQ(0u, owner.channelCount());
    EXPECT_FALSE(channel->isReadyToSend()); // not paired: nothing is forwarded
    EXPECT_THROW(channel->sendMsgAsync({1}), Utilities::Exception);
}

} // namespace
} // namespace QxSessionTest
