/*
 * Exercises a plug-in's virtual channel from both of its ends. Plug-in calls mostly go through
 * onPluginThread, while device plays the Sender: it records what was sent, answers two-way calls,
 * and delivers messages to the listener through its do... methods. Switches on the doubles
 * (peerReady, sending, failing, whileAsked) set up failures and held calls, and the captured log
 * shows what was reported.
 */
#include "PluginObjectDoubles.h"

#include "core/LogCapture.h"
#include "core/PluginException.h"
#include "plugins/ReceiverPluginSession.h"
#include "plugins/ReceiverPluginVirtualChannel.h"

#include "support/Gate.h"

#include <boost/make_shared.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

namespace QxPluginTest {
namespace {

using Bytes = std::vector<char>;

// Starts each test with session 3 known to the director and one Sender channel open, but no
// listener on it.
class ReceiverPluginVirtualChannelTest : public ::testing::Test
{
protected:
    ReceiverPluginVirtualChannelTest()
    {
        director.addSession(&session);
        channelId = session.openSenderChannel("type");
        device = session.deviceOf(channelId);
        // The plug-in session is a local, so the channel the tests use has already outlived the
        // session that handed it out.
        Receiver::ReceiverPluginSession pluginSession(&director, 3);
        channel = onPluginThread([&] { return pluginSession.getVirtualChannel(channelId); });
    }
    ~ReceiverPluginVirtualChannelTest() override
    {
        // The flag is static and would otherwise carry over into the next test. The deferred
        // deletes run in the destructor body, while the director, session and device still exist.
        Utilities::CustomEventObject::setShutdownStarted(false);
        runDeferredDeletes();
    }

    // Makes bytes whose order matters: pattern(3) is 1, 8, 15. As 7 is odd, the values repeat only
    // after 256 bytes, so lost, shifted or reversed bytes show up.
    static Bytes pattern(std::size_t size)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + 1);
        return bytes;
    }

    // Members are destroyed in reverse order, so the channel and listener are released before the
    // session and director.
    FakePluginDirector director;
    ChannelSession session{3};
    std::string channelId;
    ScriptedChannelDevicePtr device;
    boost::shared_ptr<KvrPlugin::IVirtualChannel> channel;
    boost::shared_ptr<RecordingChannelListener> listener = boost::make_shared<RecordingChannelListener>();
    QxTest::LogCapture log;
};

TEST_F(ReceiverPluginVirtualChannelTest, BeforeAnyListenerTheSendersMessagesGoNowhere)
{
    EXPECT_FALSE(channel->hasListener());
    EXPECT_FALSE(device->doIsReadyToSend());
    // The reply starts non-empty so that one left untouched can be told from one that was cleared.
    Bytes reply{'k', 'e', 'p', 't'};
    device->doSendMsgSync({'a'}, reply);
    EXPECT_EQ(reply, (Bytes{'k', 'e', 'p', 't'}));
}

TEST_F(ReceiverPluginVirtualChannelTest, AddingAListenerAnnouncesTheReceiversEnd)
{
    onPluginThread([&] { channel->addListener(listener); });
    EXPECT_TRUE(channel->hasListener());
    EXPECT_EQ(device->readyToSendCalls.load(), 1);
    // The plug-in's own listener does not make the channel ready; that takes the peer's readiness,
    // set on the next line.
    EXPECT_FALSE(onPluginThread([&] { return channel->isReadyToSend(); }));
    device->peerReady = true;
    EXPECT_TRUE(onPluginThread([&] { return channel->isReadyToSend(); }));
    device->doReadyToSend();
    EXPECT_EQ(listener->calls.texts(), std::vector<std::string>{"onReadyToSend"});
}

TEST_F(ReceiverPluginVirtualChannelTest, MessagesCrossByteExactBothWays)
{
    onPluginThread([&] { channel->addListener(listener); });
    // The sizes cover an empty message, a single byte and 65536 bytes.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(64 * 1024)}) {
        SCOPED_TRACE(size);
        const Bytes message = pattern(size);
        // The device's record grows over the rounds, so this round's two messages are found by
        // their offset from the old size.
        const std::size_t sentBefore = device->sent().size();

        onPluginThread([&] { channel->sendMsgAsync(message); });
        // The old content must be replaced, even by the empty reply to an empty message.
        Bytes reply{'o', 'l', 'd'};
        onPluginThread([&] { channel->sendMsgSync(message, reply); });
        const auto sent = device->sent();
        ASSERT_EQ(sent.size(), sentBefore + 2);
        EXPECT_EQ(sent[sentBefore], Ice::ByteSeq(message.begin(), message.end()));
        EXPECT_EQ(sent[sentBefore + 1], Ice::ByteSeq(message.begin(), message.end()));
        // The device answers with the message reversed, which tells a real answer from an echo of
        // the input.
        EXPECT_EQ(reply, Bytes(message.rbegin(), message.rend()));

        // The Sender's side towards the plug-in.
        device->doSendMsgAsync(message);
        EXPECT_EQ(listener->messages().back(), message);
        Bytes answer;
        device->doSendMsgSync(message, answer);
        // The listener answers with "re:" before the message, so an empty message still gives
        // three bytes.
        Bytes expected{'r', 'e', ':'};
        expected.insert(expected.end(), message.begin(), message.end());
        EXPECT_EQ(answer, expected);
    }
}

TEST_F(ReceiverPluginVirtualChannelTest, ASendThatSendsNothingRaisesAndKeepsTheReply)
{
    device->sending = false;
    EXPECT_THROW(onPluginThread([&] { channel->sendMsgAsync({'x'}); }), KvrPlugin::PluginException);
    Bytes reply{'k', 'e', 'p', 't'};
    EXPECT_THROW(onPluginThread([&] { channel->sendMsgSync({'x'}, reply); }), KvrPlugin::PluginException);
    EXPECT_EQ(reply, (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "ERROR - ReceiverPluginVirtualChannel::sendMsgAsync: the channel is not connected"));
    // Each operation must log under its own name, although the cause is the same.
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "ERROR - ReceiverPluginVirtualChannel::sendMsgSync: the channel is not connected"));
    // The channel works again once its device session sends again.
    device->sending = true;
    onPluginThread([&] { channel->sendMsgAsync({'y'}); });
    // The count of one also shows that the two failed sends left nothing in the device's record.
    EXPECT_EQ(device->sent().size(), 1u);
}

// A plug-in's two-way calls wait for the Sender on the plug-in's thread: the
// GUI thread only finds the channel and keeps turning while the Sender
// holds the call.
TEST_F(ReceiverPluginVirtualChannelTest, TheSendersAnswerIsWaitedForOffTheGuiThread)
{
    onPluginThread([&] { channel->addListener(listener); });
    // A listener and a ready peer are both in place, so that isReadyToSend has to answer true in
    // the second row.
    device->peerReady = true;
    struct Row
    {
        const char* name;
        std::function<bool()> call; // true: the call's answer is right
    };
    const Row rows[] = {
        {"sendMsgSync",
         [&] {
             Bytes reply;
             channel->sendMsgSync({'a', 'b'}, reply);
             return reply == Bytes{'b', 'a'};
         }},
        {"isReadyToSend", [&] { return channel->isReadyToSend(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QxTest::Gate release;
        std::atomic<bool> held{false};
        std::atomic<bool> onGuiThread{false};
        // Runs inside the device's handling of the call: it notes the thread, reports that the
        // call has arrived, then holds it until the gate opens.
        device->whileAsked = [&] {
            onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            held = true;
            release.wait(std::chrono::seconds(5)); // a GUI thread held here fails below instead of hanging
        };
        // Gives the call a thread of its own. The future is declared after the gate and flags, so
        // its destructor, which waits for that thread, runs before they go.
        auto call = std::async(std::launch::async, row.call);
        QElapsedTimer clock;
        clock.start();
        // Events must be processed during this wait, because the call needs the GUI thread to find
        // the channel.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return held.load(); }, 30000));
        bool turned = false; // the GUI thread's event loop runs while the call is held
        QTimer::singleShot(0, [&] { turned = true; });
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return turned; }, 30000));
        // The limit lies well below the gate's 5 seconds: a GUI thread stuck in the held call
        // would turn only after them and fail here.
        EXPECT_LT(clock.elapsed(), 2000) << "ms before the GUI thread turned with the call held";
        EXPECT_FALSE(onGuiThread.load());
        release.open();
        // The result is polled with events running; calling get() straight away would block the
        // GUI thread.
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        EXPECT_TRUE(call.get());
        // The hook refers to this round's locals, so it is removed before they go out of scope.
        device->whileAsked = nullptr;
    }
}

TEST_F(ReceiverPluginVirtualChannelTest, AGoneChannelFailsCleanly)
{
    struct Case
    {
        const char* name;
        std::function<void()> remove;
        std::string logged;
    };
    // The removals add up, so their order matters: the channel goes first, then the whole session,
    // and the second round expects the session's message instead of the channel's.
    const std::vector<Case> cases = {
        {"channel removed", [&] { session.removeChannel(channelId); },
         "ReceiverSession::getVirtualChannelSession: Virtual channel not found."},
        {"session ended", [&] { director.removeSession(3); }, "UIDirector::getSession: Session not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.remove();
        // Built directly from the ids after the removal, which shows that construction succeeds
        // and that the target is missed only when an operation needs it.
        auto gone =
            boost::make_shared<Receiver::ReceiverPluginVirtualChannel>(&director, 3, channelId, "type");
        // Clears the earlier round's lines so that the counts below cover this round only.
        QxTest::LogCapture::clear();

        EXPECT_THROW(onPluginThread([&] { gone->addListener(listener); }), KvrPlugin::PluginException);
        // The listener is kept even though announcing it raised.
        EXPECT_TRUE(gone->hasListener());
        // The readiness query answers false where the other operations raise, but it is logged
        // like them.
        EXPECT_FALSE(onPluginThread([&] { return gone->isReadyToSend(); }));
        EXPECT_THROW(onPluginThread([&] { gone->sendMsgAsync({'x'}); }), KvrPlugin::PluginException);
        Bytes reply{'k'};
        EXPECT_THROW(onPluginThread([&] { gone->sendMsgSync({'x'}, reply); }), KvrPlugin::PluginException);
        EXPECT_EQ(reply, Bytes{'k'});
        for (const char* operation : {"addListener", "isReadyToSend", "sendMsgAsync", "sendMsgSync"})
            EXPECT_EQ(QxTest::LogCapture::count(std::string("ERROR - ReceiverPluginVirtualChannel::") +
                                                operation + ": " + c.logged),
                      1u)
                << operation;
    }
}

TEST_F(ReceiverPluginVirtualChannelTest, AFailingListenerIsLoggedAndRaisedEveryTime)
{
    onPluginThread([&] { channel->addListener(listener); });
    listener->failing = true;
    struct Case
    {
        const char* logged;
        std::function<void()> call;
    };
    Bytes reply;
    // The do... methods are called on the channel itself here, so the exception reaches the test
    // without passing through the device.
    const std::vector<Case> cases = {
        {"ERROR - ReceiverPluginVirtualChannel::doSendMsgAsync", [&] { channel->doSendMsgAsync({'a'}); }},
        {"ERROR - ReceiverPluginVirtualChannel::doSendMsgSync",
         [&] { channel->doSendMsgSync({'a'}, reply); }},
        {"ERROR - ReceiverPluginVirtualChannel::doReadyToSend", [&] { channel->doReadyToSend(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_THROW(c.call(), KvrPlugin::PluginException);
        EXPECT_TRUE(QxTest::LogCapture::contains(c.logged));
    }
    // A failure does not silence the channel.
    listener->failing = false;
    // The same listener answers again, so the three failures did not detach it.
    channel->doSendMsgSync({'b'}, reply);
    EXPECT_EQ(reply, (Bytes{'r', 'e', ':', 'b'}));
}

} // namespace
} // namespace QxPluginTest
