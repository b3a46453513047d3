// One plug-in's COM objects over the receiver's own in-process objects, a
// scripted session and its channel devices: the plug-in's calls wait for
// the GUI thread, the Sender's side reaches the plug-in through the family's
// command thread, and everything goes when the plug-in lets go.
#include "ComFamilyFixture.h"

#include "plugins/ReceiverPluginSessionManager.h"
#include "plugins/objects/PluginObjectDoubles.h"

#include <algorithm>

namespace QxComAdapterTest {
namespace {

using QxPluginTest::onPluginThread;

// Runs the adapters over the receiver's real session manager, with doubles only for the director,
// the session and the plug-in's listener. Calls of the plug-in are made through onPluginThread,
// while events start at the session or at the channel's device and end in the listener's record.
// The members' order matters: the live counts are taken before anything else is made, and the
// listener is destroyed after the director and the session, which may lead to references on it.
class ComAdaptersOverReceiverObjectsTest : public ::testing::Test
{
protected:
    ComAdaptersOverReceiverObjectsTest() { director.addSession(&session); }
    ~ComAdaptersOverReceiverObjectsTest() override
    {
        Utilities::CustomEventObject::setShutdownStarted(false);
        // Runs in the destructor's body, while the director and the session still exist for
        // objects whose deletion was put off.
        QxPluginTest::runDeferredDeletes();
    }

    const std::array<int, 5> atStart = liveCounts();
    ComListenerDouble listener;
    QxPluginTest::FakePluginDirector director;
    QxPluginTest::ChannelSession session{5};
    QxTest::LogCapture log;
};

TEST_F(ComAdaptersOverReceiverObjectsTest, EventsAndMessagesCrossInOrderAndTheFamilyEndsWithThePlugin)
{
    {
        auto* adapter = new KvrPlugin::ComToReceiverSessionManagerAdapter(
            boost::make_shared<Receiver::ReceiverPluginSessionManager>(&director));
        // The adapter starts without a reference; this one is taken over by the ComPtr, whose
        // release at the end of the block then lets the adapter go.
        adapter->AddRef();
        auto manager = ComPtr<ICoReceiverSessionManager>::adopt(adapter);
        ComPtr<ICoReceiverSession> pluginSession;
        BSTR sessionId = KvrPlugin::stringToBstr("5");
        ASSERT_EQ(onPluginThread([&] { return manager->getSession(sessionId, pluginSession.put()); }), S_OK);
        SysFreeString(sessionId);
        // Added before the connected event is reported, because the test expects to hear that
        // event.
        ASSERT_EQ(onPluginThread([&] { return pluginSession->addListener(&listener); }), S_OK);

        session.m_onConnected.emit();
        const std::string channelId = session.openSenderChannel("type");
        ComPtr<ICoVirtualChannel> channel;
        BSTR id = KvrPlugin::stringToBstr(channelId);
        ASSERT_EQ(onPluginThread([&] { return pluginSession->getVirtualChannel(id, channel.put()); }), S_OK);
        SysFreeString(id);
        ASSERT_EQ(onPluginThread([&] { return channel->addListener(&listener); }), S_OK);

        const auto device = session.deviceOf(channelId);
        device->doSendMsgAsync({'a', '\0', 'b'});
        Bytes reply;
        // Answered on the calling thread instead of through the queue, so it may reach the
        // listener before the asynchronous message above.
        device->doSendMsgSync({'q'}, reply);
        EXPECT_EQ(reply, (Bytes{'r', 'e', ':', 'q'}));

        // The synchronous answer does not show that the queue has been worked off, so the test
        // waits for the last queued event: 'a', 0, 'b' is recorded as 610062. The events queued
        // before it have then arrived too.
        ASSERT_TRUE(QxTest::waitUntil(
            [&] {
                const auto calls = listener.calls();
                return std::count(calls.begin(), calls.end(), "onMsgAsync(610062)") == 1;
            },
            std::chrono::seconds(30)));
        // Only events whose order is fixed are compared. onMsgSync can overtake the queue, and
        // onReadyToSend is left out so that its number and place do not matter.
        std::vector<std::string> queued;
        for (const std::string& call : listener.calls())
            if (call != "onReadyToSend" && call.rfind("onMsgSync", 0) != 0)
                queued.push_back(call);
        EXPECT_EQ(queued, (std::vector<std::string>{"onConnected",
                                                    "onVirtualChannelCreated(" + channelId + ",type)",
                                                    "onMsgAsync(610062)"}));

        // 0xff is negative where char is signed; it must reach the device as the byte 0xff. The
        // synchronous call returns the bytes reversed, ff 7a as 7a ff.
        SAFEARRAY* message = KvrPlugin::bytesToSafeArray({'\xff', 'z'});
        EXPECT_EQ(onPluginThread([&] { return channel->sendMsgAsync(message); }), S_OK);
        SAFEARRAY* answer = nullptr;
        EXPECT_EQ(onPluginThread([&] { return channel->sendMsgSync(message, &answer); }), S_OK);
        Bytes answered;
        EXPECT_EQ(KvrPlugin::safeArrayToBytes(answer, answered), S_OK);
        EXPECT_EQ(answered, (Bytes{'z', '\xff'}));
        SafeArrayDestroy(answer);
        SafeArrayDestroy(message);
        const auto sent = device->sent();
        // Both the asynchronous and the synchronous message count as sent. ASSERT stops here on a
        // wrong number, before the first entry is read.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], (Ice::ByteSeq{0xff, 'z'}));

        // The channel's device keeps the channel object, and with it the
        // plug-in's listener, until the channel closes.
        session.removeChannel(channelId);
        device->setVirtualChannel(nullptr);
    }
    QxPluginTest::runDeferredDeletes();
    EXPECT_TRUE(QxTest::waitUntil(
        [&] {
            // Repeated on each try, because objects let go on another thread may be put up for
            // deletion only after the run before the wait.
            QxPluginTest::runDeferredDeletes();
            return liveCounts() == atStart;
        },
        std::chrono::seconds(30)))
        << "COM objects or family command threads left behind";
    // Only the test's own reference may remain.
    EXPECT_EQ(listener.refs(), 1);
}

} // namespace
} // namespace QxComAdapterTest
