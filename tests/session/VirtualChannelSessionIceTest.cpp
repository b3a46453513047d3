// The receiver's end of a virtual channel between the scripted Sender's
// channel end and a plug-in channel, over real Ice connections.
#include "RecordingVirtualChannel.h"
#include "SessionTestSupport.h"

#include "app/LogCapture.h"
#include "core/Exception.h"
#include "session/NullVirtualChannel.h"
#include "session/VirtualChannelSessionIceImpl.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <thread>

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

// Byte i holds (i * 7 + 3) modulo 256, so the bytes run 3, 10, 17 and so on. As 7 is odd, the
// pattern repeats only after 256 bytes, and a lost or shifted byte shows up in a comparison. Size
// 0 gives an empty message.
Ice::ByteSeq channelPattern(std::size_t size)
{
    Ice::ByteSeq bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<Ice::Byte>(i * 7 + 3);
    return bytes;
}

std::vector<char> asChars(const Ice::ByteSeq& bytes)
{
    return std::vector<char>(bytes.begin(), bytes.end());
}

// The reply expected from the recording plug-in, which answers {4, 5} with {5, 4}. The Sender's
// end echoes unchanged instead, so a test can tell which side produced an answer.
Ice::ByteSeq reversedBytes(const Ice::ByteSeq& bytes)
{
    return Ice::ByteSeq(bytes.rbegin(), bytes.rend());
}

class VirtualChannelSessionIceTest : public ReceiverSessionFixture
{
protected:
    // The Sender opens a channel; the plug-in channel, when given, takes it.
    void openChannel(const boost::shared_ptr<KvrPlugin::IVirtualChannel>& plugin)
    {
        // A test may open several channels in a loop; the session object is connected for the
        // first one only.
        if (!object)
            connectObject();
        // Taken before the Sender's call, so that the new channel is found behind those left from
        // earlier rounds.
        const std::size_t index = owner.channelCount();
        sender.createVirtualChannel("printer");
        ASSERT_EQ(index + 1, owner.channelCount());
        channel = owner.channel(index);
        if (plugin)
            channel->setVirtualChannel(plugin);
        // Cleared first, so that a missing session id fails the check below instead of leaving the
        // previous round's device in place.
        device = nullptr;
        for (const KvrCore::SessionIntfPtr& session : object->getDeviceSessions()) {
            if (session->getSessionId() == channel->getSessionId())
                device = KvrCore::VirtualChannelSessionIntfPtr::dynamicCast(session);
        }
        ASSERT_TRUE(device);
        // The servant behind the device's proxy gives the flood test its view of waiting requests
        // and peak threads.
        servant = KvrCore::VirtualChannelSessionIceImplPtr::dynamicCast(
            KvrCore::SessionIcePtr::dynamicCast(device)->getServant());
        ASSERT_TRUE(servant);
        // The Sender learns its peer in its own time; messages towards the receiver need it, so no
        // test goes on before it is set.
        ASSERT_TRUE(waitUntil([this] { return sender.channel().peer(); }));
    }

    Receiver::VirtualChannelSession* channel = nullptr;
    KvrCore::VirtualChannelSessionIntfPtr device;
    KvrCore::VirtualChannelSessionIceImplPtr servant;
};

TEST_F(VirtualChannelSessionIceTest, WithoutAPluginTheSenderIsAnsweredEmptyAndNotReady)
{
    openChannel(nullptr);
    sender.channel().sendMsgAsyncToReceiver({1, 2});
    sender.channel().readyToSendToReceiver();
    EXPECT_TRUE(sender.channel().sendMsgSyncToReceiver({3, 4}).empty());
    EXPECT_FALSE(sender.channel().isReceiverReadyToSend());
    // The link stays: the receiver's side still reaches the Sender.
    EXPECT_EQ((Ice::ByteSeq{5, 6}), channel->sendMsgSync({5, 6}));
    EXPECT_TRUE(device->isRemoteSessionConnected());
}

TEST_F(VirtualChannelSessionIceTest, MessagesCrossByteExactBothWays)
{
    auto plugin = boost::make_shared<RecordingVirtualChannel>();
    openChannel(plugin);
    EXPECT_TRUE(sender.channel().isReceiverReadyToSend());
    // An empty message, a single byte, and 65536 bytes, which is 256 full turns of the pattern.
    const std::size_t sizes[] = {0, 1, 64 * 1024};
    std::size_t round = 0;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Ice::ByteSeq bytes = channelPattern(size);
        ++round;

        sender.channel().sendMsgAsyncToReceiver(bytes);
        // The plug-in's list grows by one a round, because the two-way message sent below is not
        // recorded in it.
        ASSERT_TRUE(waitUntil([&] { return plugin->messages().size() == round; }));
        EXPECT_EQ(asChars(bytes), plugin->messages().back());
        EXPECT_EQ(reversedBytes(bytes), sender.channel().sendMsgSyncToReceiver(bytes));

        channel->sendMsgAsync(bytes);
        // The Sender's list takes both kinds of message, two a round. After the asynchronous one
        // of round n it holds 2 * (n - 1) + 1 entries: 1, 3, 5.
        ASSERT_TRUE(waitUntil([&] { return sender.channel().messages().size() == 2 * round - 1; }));
        EXPECT_EQ(bytes, sender.channel().messages().back());
        EXPECT_EQ(bytes, channel->sendMsgSync(bytes)); // the Sender echoes
    }
    // A scripted answer that differs from the message shows that the reply really comes from the
    // Sender's end and is not made up locally.
    sender.script(ScriptedSender::channelName, "sendMsgSync",
                  QxTest::OperationScript().answer(Ice::ByteSeq{9, 8}));
    EXPECT_EQ((Ice::ByteSeq{9, 8}), channel->sendMsgSync({1}));

    sender.channel().readyToSendToReceiver();
    ASSERT_TRUE(waitUntil([&] { return plugin->readyCalls == 1; }));
    channel->readyToSend();
    EXPECT_TRUE(waitUntil([&] { return sender.channel().readyCalls() == 1; }));
}

TEST_F(VirtualChannelSessionIceTest, AFailingPluginFailsTheSendersTwoWayMessageOnlyAndTheLinkStays)
{
    auto plugin = boost::make_shared<RecordingVirtualChannel>();
    openChannel(plugin);
    // Must exist before the first failing call, or that call's log line would be missed.
    QxAppTest::LogCapture log(TRACE_ERROR);
    plugin->failing = true;

    EXPECT_THROW(sender.channel().sendMsgSyncToReceiver({1}), KvrCore::SessionException);
    sender.channel().sendMsgAsyncToReceiver({2}); // the Sender sees success
    sender.channel().readyToSendToReceiver();
    // The asynchronous message and the readiness call give the Sender no error, so the log is
    // where their failure shows, possibly some time after the calls returned.
    EXPECT_TRUE(waitUntil([&] {
        return log.contains("VirtualChannelSessionIce::doSendMsgAsync: the plug-in's listener failed") &&
               log.contains("VirtualChannelSessionIce::doReadyToSend:");
    }));
    EXPECT_TRUE(log.contains("VirtualChannelSessionIce::doSendMsgSync: the plug-in's listener failed"));

    EXPECT_TRUE(device->isRemoteSessionConnected());
    EXPECT_EQ((Ice::ByteSeq{3}), channel->sendMsgSync({3}));
    plugin->failing = false;
    EXPECT_EQ((Ice::ByteSeq{5, 4}), sender.channel().sendMsgSyncToReceiver({4, 5}));
}

TEST_F(VirtualChannelSessionIceTest, SendsThatSendNothingRaise)
{
    // breakLink runs between a send that works and the sends that must be refused. The flag tells
    // whether the opposite direction, Sender to plug-in, is expected to survive it.
    struct Case
    {
        const char* name;
        std::function<void()> breakLink;
        bool senderStillReachesPlugin;
    };
    const Case cases[] = {
        {"disabled", [this] { device->disable(); }, true},
        {"disconnected", [this] { device->setDisconnected(); }, true},
        // A failed call stops the sending; the Sender's end is gone for good (last case).
        {"failed call",
         [this] {
             // With the Sender's end withdrawn the next two-way call fails, and that failure alone
             // must mark the device as disconnected.
             sender.withdraw(ScriptedSender::channelName);
             EXPECT_THROW(channel->sendMsgSync({1}), Utilities::Exception);
             EXPECT_FALSE(device->isRemoteSessionConnected());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = boost::make_shared<RecordingVirtualChannel>();
        openChannel(plugin);
        // Shows that the link worked, so the refusals below are caused by breakLink.
        ASSERT_EQ((Ice::ByteSeq{7}), channel->sendMsgSync({7}));
        c.breakLink();
        // Counted after the break, so that the comparison below covers just the refused sends.
        const std::size_t received = sender.channel().messages().size();

        try {
            channel->sendMsgAsync({1, 2});
            ADD_FAILURE() << "sendMsgAsync sent nothing and raised nothing";
        } catch (const Utilities::Exception& e) {
            EXPECT_STREQ("VirtualChannelSessionIce::sendMsgAsync: the channel is not connected.", e.what());
        }
        EXPECT_THROW(channel->sendMsgSync({3}), Utilities::Exception);
        EXPECT_FALSE(channel->isReadyToSend());
        // Unlike the two sends, this notification is dropped silently on a broken link.
        EXPECT_NO_THROW(channel->readyToSend());
        EXPECT_EQ(received, sender.channel().messages().size());
        if (c.senderStillReachesPlugin)
            EXPECT_EQ((Ice::ByteSeq{2, 1}), sender.channel().sendMsgSyncToReceiver({1, 2}));
    }
}

TEST_F(VirtualChannelSessionIceTest, ThousandTwoWayRequestsAtOnceAreBoundedAndTheOverflowRefused)
{
    // While closed, it keeps two-way requests inside the plug-in, so the request threads stay busy
    // and the queue can fill.
    QxTest::Gate hold;
    auto plugin = boost::make_shared<RecordingVirtualChannel>();
    plugin->holdReplies = &hold;
    openChannel(plugin);
    const std::size_t threads = KvrCore::VirtualChannelSessionIceImpl::maxRequestThreads;
    const std::size_t waiting = KvrCore::VirtualChannelSessionIceImpl::maxWaitingRequests;
    const KvrCore::VirtualChannelSessionIceIntfPrx end = sender.channel().receiverEnd();

    std::vector<Ice::AsyncResultPtr> calls;
    // The request number goes out low byte first: 999 becomes 0xE7, 0x03. Asynchronous invocations
    // let one test thread keep all the requests open at once.
    for (int i = 0; i < 1000; ++i)
        calls.push_back(end->begin_sendMsgSync({static_cast<Ice::Byte>(i), static_cast<Ice::Byte>(i >> 8)}));
    const auto finished = [&calls] {
        std::size_t count = 0;
        for (const Ice::AsyncResultPtr& call : calls)
            count += call->isCompleted() ? 1 : 0;
        return count;
    };
    // Every request has either a thread, a place in the queue or its refusal.
    ASSERT_TRUE(waitUntil([&] {
        // With the gate closed nothing can be answered yet, so a completed call is a refused one.
        // Running, waiting and refused calls must add up to all that were sent.
        return std::size_t(plugin->syncCalls) == threads &&
               finished() + threads + servant->waitingRequests() == calls.size();
    }));
    // Top the queue up; once it is full, a readiness question is answered false.
    while (servant->waitingRequests() < waiting) {
        const std::size_t before = servant->waitingRequests();
        // One request at a time, each followed until it is queued or refused, so the next turn of
        // the loop reads a settled count.
        calls.push_back(end->begin_sendMsgSync({1, 2}));
        ASSERT_TRUE(
            waitUntil([&] { return calls.back()->isCompleted() || servant->waitingRequests() > before; }));
    }
    EXPECT_FALSE(sender.channel().isReceiverReadyToSend());
    EXPECT_EQ(threads, servant->peakRequestThreads());

    hold.open();
    std::size_t answered = 0;
    std::size_t refused = 0;
    // Runs over calls.size() and not 1000, as topping up may have added requests.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        Ice::ByteSeq reply;
        try {
            // Blocks until this call is complete and rethrows its exception. Anything but
            // SessionException escapes and fails the test.
            end->end_sendMsgSync(reply, calls[i]);
            ++answered;
            EXPECT_EQ(2u, reply.size());
        } catch (const KvrCore::SessionException&) {
            ++refused;
        }
    }
    EXPECT_EQ(threads + waiting, answered);
    EXPECT_EQ(calls.size() - answered, refused);
    EXPECT_EQ(threads, servant->peakRequestThreads());
    EXPECT_TRUE(sender.channel().isReceiverReadyToSend());
}

TEST_F(VirtualChannelSessionIceTest, CallsAfterTheChannelEndedReachNoPlugin)
{
    auto plugin = boost::make_shared<RecordingVirtualChannel>();
    openChannel(plugin);
    // Fetched while the channel lives, so that calls can still be aimed at it after its removal.
    const KvrCore::VirtualChannelSessionIceIntfPrx end = sender.channel().receiverEnd();
    owner.clearChannels(); // the handle removes its device session

    Ice::ByteSeq reply;
    EXPECT_THROW(end->sendMsgSync({1}, reply), Ice::LocalException);
    EXPECT_THROW(end->isReadyToSend(), Ice::LocalException);
    // These two may raise or pass unnoticed; what matters is that the plug-in sees nothing of
    // them.
    try {
        end->sendMsgAsync({2});
        end->readyToSend();
    } catch (const Ice::LocalException&) {
    }
    EXPECT_TRUE(plugin->messages().empty());
    EXPECT_EQ(0, plugin->syncCalls);
    EXPECT_EQ(0, plugin->readyCalls);
}

// Counts what reaches it into a counter shared by every channel of a test.
class SwapCountingChannel : public KvrPlugin::NullVirtualChannel
{
public:
    // Keeps a reference: the counter must outlive every delivery, including those still running in
    // a channel that was already replaced.
    explicit SwapCountingChannel(std::atomic<int>& delivered) : m_delivered(delivered) {}
    void doSendMsgAsync(const std::vector<char>&) override { ++m_delivered; }
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override
    {
        ++m_delivered;
        reply = message;
    }
    bool hasListener() override { return true; }

private:
    std::atomic<int>& m_delivered;
};

// One thread sends 2000 messages while the test's thread replaces the plug-in as fast as it can.
// Whichever plug-in is in place counts the message, so one lost in a swap leaves the shared
// counter short.
TEST_F(VirtualChannelSessionIceTest, ChannelsSwappedDuringAFloodLoseNothing)
{
    std::atomic<int> delivered{0};
    openChannel(boost::make_shared<SwapCountingChannel>(delivered));
    const int messages = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> badReplies{0};
    std::thread flood([&] {
        for (int i = 0; i < messages; ++i) {
            const Ice::ByteSeq bytes{static_cast<Ice::Byte>(i)};
            // Odd numbers go asynchronously and even ones two-way, 1000 of each. The number is cut
            // to one byte, 300 to 44, which is enough since a reply is compared with its own
            // message.
            if (i % 2)
                sender.channel().sendMsgAsyncToReceiver(bytes);
            else if (sender.channel().sendMsgSyncToReceiver(bytes) != bytes)
                ++badReplies;
        }
        // Set after the last send, so swapping goes on for the whole flood.
        done = true;
    });
    int swaps = 0;
    while (!done) {
        channel->setVirtualChannel(boost::make_shared<SwapCountingChannel>(delivered));
        ++swaps;
    }
    flood.join();
    // Asynchronous messages may still be under way after the join, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return delivered == messages; })) << delivered;
    EXPECT_EQ(0, badReplies);
    // Without a single swap the test would have shown nothing.
    EXPECT_LT(0, swaps);
}

} // namespace
} // namespace QxSessionTest
