// A plug-in's listeners behind the COM objects of one family: events queued
// on the family's command thread in the order reported, synchronous
// messages at once on the caller's thread, and the thread's end however the
// last share goes.
#include "ComFamilyFixture.h"

#include "support/Gate.h"

namespace QxComAdapterTest {
namespace {

class ComListenerAdaptersTest : public ComFamilyFixture
{
protected:
    // The listener on all four objects of session 1's family.
    void listenEverywhere()
    {
        openAll();
        ASSERT_EQ(manager->addListener(&listener), S_OK);
        ASSERT_EQ(session->addListener(&listener), S_OK);
        ASSERT_EQ(channel->addListener(&listener), S_OK);
        ASSERT_EQ(window->addListener(&listener), S_OK);
    }
    bool heard(size_t calls)
    {
        return QxTest::waitUntil([&] { return listener.callCount() >= calls; }, std::chrono::seconds(30));
    }
    // Reports every queued event once, through all four listener adapters.
    void reportAll()
    {
        auto fake = fakeManager.lock();
        fake->listener.get()->onSessionCreated("3");
        fake->listener.get()->onSessionDestroyed("3");
        fakeSession()->listener.get()->onConnected();
        fakeSession()->listener.get()->onVirtualChannelCreated("1-ch-2", "clipboard");
        fakeChannel()->listener.get()->onReadyToSend();
        fakeChannel()->listener.get()->onMsgAsync({'\x01', '\0', '\xfe'});
        fakeChannel()->listener.get()->onMsgAsync({});
        fakeWindow()->listener.get()->onShow();
        fakeWindow()->listener.get()->onHide();
        fakeWindow()->listener.get()->onResize();
        fakeWindow()->listener.get()->onMove();
        fakeWindow()->listener.get()->onRescale();
        fakeSession()->listener.get()->onVirtualChannelDestroyed("1-ch-2");
        fakeSession()->listener.get()->onDisconnected();
    }
    const std::vector<std::string> m_allEvents = {
        "onSessionCreated(3)",
        "onSessionDestroyed(3)",
        "onConnected",
        "onVirtualChannelCreated(1-ch-2,clipboard)",
        "onReadyToSend",
        "onMsgAsync(0100fe)",
        "onMsgAsync()",
        "onShow",
        "onHide",
        "onResize",
        "onMove",
        "onRescale",
        "onVirtualChannelDestroyed(1-ch-2)",
        "onDisconnected",
    };
};

TEST_F(ComListenerAdaptersTest, EventsOfOneFamilyArriveInTheOrderReported)
{
    listenEverywhere();
    reportAll();
    ASSERT_TRUE(heard(m_allEvents.size()));
    EXPECT_EQ(listener.calls(), m_allEvents);
    EXPECT_TRUE(QxTest::LogCapture::lines().empty());
}

TEST_F(ComListenerAdaptersTest, EachFailedListenerCallLogsItsLineAndLaterEventsStillGo)
{
    listenEverywhere();
    listener.result = E_FAIL;
    reportAll();
    ASSERT_TRUE(heard(m_allEvents.size()));
    EXPECT_EQ(listener.calls(), m_allEvents);
    const char* texts[] = {
        "ComReceiverSessionManagerListenerAdapter::onSessionCreated - failed",
        "ComReceiverSessionManagerListenerAdapter::onSessionDestroyed - failed",
        "ComReceiverSessionListenerAdapter::onConnected - failed",
        "ComReceiverSessionListenerAdapter::onVirtualChannelCreated - failed",
        "ComVirtualChannelListenerAdapter::onReadyToSend - failed",
        "ComDisplayWindowListenerAdapter::onShow - failed",
        "ComDisplayWindowListenerAdapter::onHide - failed",
        "ComDisplayWindowListenerAdapter::onResize - failed",
        "ComDisplayWindowListenerAdapter::onMove - failed",
        "ComDisplayWindowListenerAdapter::onRescale - failed",
        "ComReceiverSessionListenerAdapter::onVirtualChannelDestroyed - failed",
        "ComReceiverSessionListenerAdapter::onDisconnected - failed",
    };
    // The line of the last call is written after the call returned.
    ASSERT_TRUE(QxTest::waitUntil(
        [&] { return QxTest::LogCapture::count("ComReceiverSessionListenerAdapter::onDisconnected - failed") == 1; },
        std::chrono::seconds(30)));
    for (const char* text : texts)
        EXPECT_EQ(QxTest::LogCapture::count(text), 1u) << text;
    EXPECT_EQ(QxTest::LogCapture::count("ComVirtualChannelListenerAdapter::onMsgAsync - failed"), 2u);
}

TEST_F(ComListenerAdaptersTest, SynchronousMessagesAnswerOnTheCallersThreadOrRaise)
{
    listenEverywhere();
    auto channelListener = fakeChannel()->listener.get();
    struct Case
    {
        const char* name;
        HRESULT result;
        Bytes message;
        Bytes reply; // empty with a failure: PluginException
    };
    const Case cases[] = {
        {"bytes", S_OK, {'a', '\0', 'b'}, {'r', 'e', ':', 'a', '\0', 'b'}},
        {"empty", S_OK, {}, {'r', 'e', ':'}},
        {"plug-in fails", E_FAIL, {'q'}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QxTest::LogCapture::clear();
        listener.result = c.result;
        Bytes reply{'o', 'l', 'd'};
        if (SUCCEEDED(c.result)) {
            channelListener->onMsgSync(c.message, reply);
            EXPECT_EQ(reply, c.reply);
            EXPECT_TRUE(QxTest::LogCapture::lines().empty());
        } else {
            EXPECT_THROW(channelListener->onMsgSync(c.message, reply), KvrPlugin::PluginException);
            EXPECT_EQ(QxTest::LogCapture::count("ComVirtualChannelListenerAdapter::onMsgSync: onMsgAsync failed"), 1u);
        }
    }
    EXPECT_EQ(listener.calls().size(), 3u);
}

TEST_F(ComListenerAdaptersTest, ANullListenerIsKeptButNeverCalled)
{
    openAll();
    ASSERT_EQ(manager->addListener(nullptr), S_OK);
    ASSERT_EQ(session->addListener(nullptr), S_OK);
    ASSERT_EQ(channel->addListener(nullptr), S_OK);
    ASSERT_EQ(window->addListener(nullptr), S_OK);
    fakeSession()->listener.get()->onConnected();
    fakeWindow()->listener.get()->onShow();
    fakeChannel()->listener.get()->onMsgAsync({'x'});
    Bytes reply;
    EXPECT_THROW(fakeChannel()->listener.get()->onMsgSync({'x'}, reply), KvrPlugin::PluginException);

    // A real listener added after them still hears events queued behind theirs.
    ASSERT_EQ(session->addListener(&listener), S_OK);
    fakeSession()->listener.get()->onDisconnected();
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(listener.calls(), std::vector<std::string>{"onDisconnected"});
}

// The plug-in blocks in its first event until the test opens the gate.
class BlockedFamilyTest : public ComListenerAdaptersTest
{
protected:
    void blockInFirstEvent()
    {
        listener.hook = [this](const std::string& call) {
            if (call == "onConnected") {
                m_inside.open();
                if (!m_release.wait())
                    m_stuck = true;
            } else if (m_then) {
                m_then(call);
            }
        };
        listenEverywhere();
        fakeSession()->listener.get()->onConnected();
        ASSERT_TRUE(m_inside.wait());
    }
    void TearDown() override
    {
        m_release.open();
        ComListenerAdaptersTest::TearDown();
        EXPECT_FALSE(m_stuck) << "the blocked listener was not let go by the test";
        EXPECT_EQ(QxTest::LogCapture::count("Thread"), 0u) << "a command thread was joined from itself or leaked";
    }

    // Runs inside every later call; set before blockInFirstEvent.
    std::function<void(const std::string& call)> m_then;
    std::atomic<bool> m_stuck{false};
    QxTest::Gate m_inside;
    QxTest::Gate m_release;
};

TEST_F(BlockedFamilyTest, ABlockedListenerHoldsUpNeitherReportersNorSynchronousMessages)
{
    blockInFirstEvent();
    // The reporting threads (this one standing in for the GUI thread and
    // the channel's) return while the plug-in is blocked.
    fakeChannel()->listener.get()->onMsgAsync({'1'});
    fakeWindow()->listener.get()->onResize();
    Bytes reply;
    fakeChannel()->listener.get()->onMsgSync({'2'}, reply);
    EXPECT_EQ(reply, (Bytes{'r', 'e', ':', '2'}));
    EXPECT_EQ(listener.calls(), (std::vector<std::string>{"onConnected", "onMsgSync(32)"}))
        << "the synchronous message overtakes the queued events";

    m_release.open();
    ASSERT_TRUE(heard(4));
    EXPECT_EQ(listener.calls(),
              (std::vector<std::string>{"onConnected", "onMsgSync(32)", "onMsgAsync(31)", "onResize"}));
}

TEST_F(BlockedFamilyTest, TeardownDropsQueuedEventsAndReleasesTheirListenerReferences)
{
    blockInFirstEvent();
    fakeSession()->listener.get()->onVirtualChannelCreated("1-ch-9", "type");
    fakeChannel()->listener.get()->onMsgAsync({'x'});
    fakeWindow()->listener.get()->onMove();
    EXPECT_GT(listener.refs(), 5) << "the adapters' and the queued commands' references";

    // The plug-in lets go of everything while its listener still runs: the
    // release must not wait for the listener.
    releaseAll();
    m_release.open();
    ASSERT_TRUE(QxTest::waitUntil([&] { return liveCounts() == m_atStart; }, std::chrono::seconds(30)));
    EXPECT_EQ(listener.calls(), std::vector<std::string>{"onConnected"});
    EXPECT_EQ(listener.refs(), 1);
}

TEST_F(BlockedFamilyTest, AListenerThatReleasesTheLastObjectsOfItsFamilyEndsIt)
{
    QxTest::Gate released;
    // The plug-in lets go of all its objects inside its second event, on
    // the family's own thread; the test holds nothing of the family then.
    m_then = [this, &released](const std::string& call) {
        if (call == "onShow") {
            releaseAll();
            released.open();
        }
    };
    blockInFirstEvent();
    fakeWindow()->listener.get()->onShow();
    m_release.open();
    ASSERT_TRUE(released.wait());
    ASSERT_TRUE(QxTest::waitUntil([&] { return liveCounts() == m_atStart; }, std::chrono::seconds(30)));
    EXPECT_TRUE(fakeManager.expired());
}

} // namespace
} // namespace QxComAdapterTest
