// Forged counts and sizes from the Sender against the receiver's servants.
#include "SessionTestSupport.h"

#include "RecordingVirtualChannel.h"

#include <Ice/OutputStream.h>
#include <boost/make_shared.hpp>

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

// In-parameters whose first item announces `count` elements (or characters)
// but carries only `present` bytes.
Ice::ByteSeq forgedSequence(const Ice::CommunicatorPtr& communicator, int count, int present)
{
    // Only the inner count is false: endEncapsulation writes the encapsulation's true length, so
    // the outer framing stays valid.
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.startEncapsulation();
    // Ice writes a size below 255 as one byte, and a larger one as a marker byte plus a four-byte
    // integer.
    out.writeSize(count);
    for (int i = 0; i < present; ++i)
        out.write(static_cast<Ice::Byte>(i));
    out.endEncapsulation();
    Ice::ByteSeq bytes;
    out.finished(bytes);
    return bytes;
}

class HostileInputTest : public ReceiverSessionFixture
{
};

TEST_F(HostileInputTest, ForgedCountsAreRefusedAndTheServantsGoOn)
{
    connectObject();
    receiverAtSender()->createVirtualChannel(sender.proxyString(ScriptedSender::channelName), "t");
    ASSERT_EQ(1u, owner.channelCount());
    auto plugin = boost::make_shared<RecordingVirtualChannel>();
    owner.channel(0)->setVirtualChannel(plugin);
    // The peer proxy may arrive after the call returns, so wait for it before using it below.
    ASSERT_TRUE(waitUntil([&] { return sender.channel().peer(); }));
    // Only a twoway call brings the servant's exception back to the caller.
    const Ice::ObjectPrx channel = sender.channel().peer()->ice_twoway();
    const Ice::ObjectPrx receiver = receiverAtSender();
    const Ice::CommunicatorPtr communicator = sender.communicator();

    struct Case
    {
        Ice::ObjectPrx target;
        const char* operation;
        int count;
        int present;
    };
    // Count 5 with 4 bytes is short by just one; 0x7FFFFFFF is the largest 32-bit signed value.
    const Case cases[] = {
        {channel, "sendMsgAsync", 1000000, 4},   {channel, "sendMsgSync", 1000000, 4},
        {channel, "sendMsgAsync", 65536, 0},     {channel, "sendMsgSync", 5, 4},
        {channel, "sendMsgAsync", 0x7FFFFFFF, 4}, {channel, "sendMsgSync", 0x7FFFFFFF, 4},
        {receiver, "createVirtualChannel", 1000000, 8}, {receiver, "removeDeviceSession", 70000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.count));
        Ice::ByteSeq out;
        // ice_invoke sends the bytes as they are, where a generated proxy would write a matching
        // count. A local exception during dispatch comes back as UnknownLocalException.
        EXPECT_THROW(c.target->ice_invoke(c.operation, Ice::Normal, forgedSequence(communicator, c.count, c.present),
                                          out),
                     Ice::UnknownLocalException);
    }
    // No forged message got as far as the plugin, and the forged create added no second channel.
    EXPECT_TRUE(plugin->messages().empty());
    EXPECT_EQ(0, plugin->syncCalls);
    EXPECT_EQ(1u, owner.channelCount());

    // Both servants still answer.
    Ice::ByteSeq reply;
    // A well-formed message on the same proxy must still reach the plugin, with {1, 2} answered as
    // {2, 1}.
    KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(channel)->sendMsgSync({1, 2}, reply);
    EXPECT_EQ((Ice::ByteSeq{2, 1}), reply);
    EXPECT_EQ(1u, receiverAtSender()->getSupportedDeviceTypes().size());
}

} // namespace
} // namespace QxSessionTest
