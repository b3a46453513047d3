// A device session against the scripted Sender's null device, both
// dispatching one call at a time as the receiver and a Sender do: the
// switches each end makes (a switch the peer asked for is applied and not
// sent back, so that no pair of ends flips without end), and the end of a
// session whose peer holds one of its calls, which does not wait for the
// close time-out.
#include "session/NullPhysicalDeviceSessionIce.h"
#include "session/NullPhysicalDeviceSessionIceImpl.h"
#include "session/SenderCallWatch.h"

#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace QxSessionTest {
namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

const std::string& kDevice = ScriptedSender::nullDeviceName;

// The null device session, with round trips to its peer for the test.
class ProbedNullDevice : public KvrCore::NullPhysicalDeviceSessionIce
{
public:
    explicit ProbedNullDevice(const Ice::CommunicatorPtr& communicator)
        : KvrCore::NullPhysicalDeviceSessionIce(communicator, nullptr)
    {
    }

    // A twoway call to the peer over the session's connection: once it
    // returns, the peer has dispatched what this end sent before (its
    // dispatch is serialized).
    void roundTrip() { getTwowayRemoteProxy()->ice_ping(); }

    // Another thread sends the session's notices and is held at the first
    // until the gate opens (as a thread is while it sends one): whatever is
    // queued meanwhile waits unsent behind it. Open the gate, then join.
    std::thread holdNotices(const std::shared_ptr<QxTest::Gate>& gate)
    {
        const auto sending = std::make_shared<QxTest::Gate>();
        queueNotice([gate, sending] {
            sending->open();
            gate->wait(60s);
        });
        std::thread sender([this] { sendNotices(); });
        sending->wait(60s);
        return sender;
    }

    // The peer's session id, asked through the session's call cut.
    std::string peerSessionId()
    {
        const KvrCore::SessionIceIntfPrx twoway = getTwowayRemoteProxy();
        return callPeer(QX_PEER_OPERATION(twoway, getSessionId));
    }
};

typedef IceUtil::Handle<ProbedNullDevice> ProbedNullDevicePtr;

class SessionIcePeerTest : public ::testing::Test
{
protected:
    explicit SessionIcePeerTest(const QxTest::IceProperties& receiverProperties = {})
        : sender(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}}),
          communicator(QxTest::makeIceCommunicator(withSerializedDispatch(receiverProperties)))
    {
    }

    ~SessionIcePeerTest() override
    {
        sender.scripts().releaseDelays();
        if (device)
            device->shutdown();
        device = nullptr;
        sender.shutdown();
        communicator->destroy();
    }

    // As the receiver's communicator has it: the calls of the Sender on a
    // connection are dispatched one at a time, in order.
    static QxTest::IceProperties withSerializedDispatch(QxTest::IceProperties properties)
    {
        properties["Ice.ThreadPool.Client.Serialize"] = "1";
        return properties;
    }

    void connectDevice()
    {
        device = new ProbedNullDevice(communicator);
        device->setServant(new KvrCore::NullPhysicalDeviceSessionIceImpl(device));
        device->setTimeout(20000);
        device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, kDevice), nullptr, "",
                        IceUtil::generateUUID(), IceUtil::generateUUID());
        ASSERT_TRUE(sender.log().waitFor(kDevice, "connectRemoteSession", 1, 60s));
        ASSERT_TRUE(waitForPeer());
    }

    bool waitForPeer()
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!sender.nullDevice().peer()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The Sender's oneway switch of the receiver's session.
    void switchFromSender(bool on)
    {
        const auto peer = KvrCore::SessionIceIntfPrx::uncheckedCast(sender.nullDevice().peer()->ice_oneway());
        if (on)
            peer->enable();
        else
            peer->disable();
    }

    // Both ends have dispatched every switch either sent before, and the
    // switches those dispatches sent in turn: the Sender what the receiver
    // sent, the receiver what the Sender sent (its own and its answers),
    // and the Sender again what the receiver sent back while dispatching
    // them.
    void settle()
    {
        device->roundTrip();
        ASSERT_TRUE(sender.nullDevice().roundTrip());
    }

    // The switches the receiver's session sent the Sender.
    std::size_t switchesSent()
    {
        return sender.log().count(kDevice, "enable") + sender.log().count(kDevice, "disable");
    }

    ScriptedSender sender;
    Ice::CommunicatorPtr communicator;
    ProbedNullDevicePtr device;
};

TEST_F(SessionIcePeerTest, ASenderThatAnswersEachSwitchWithTheOppositeOneFlipsTheReceiverOnce)
{
    connectDevice();
    // Before its own switch (and its mirror of it), the Sender answers with
    // the opposite switch.
    for (const bool on : {true, false}) {
        sender.script(kDevice, on ? "enable" : "disable",
                      OperationScript().onCall([this, on](const Ice::Current&) { switchFromSender(!on); }));
    }

    device->disable();
    settle();
    EXPECT_EQ(1u, switchesSent());
    EXPECT_EQ(1u, sender.log().count(kDevice, "disable"));
    // The opposite switch, then the Sender's mirror: both ends end off.
    EXPECT_FALSE(device->isEnabled());
    EXPECT_FALSE(sender.nullDevice().enabled());
}

TEST_F(SessionIcePeerTest, AFloodOfSwitchesFromTheSenderIsAppliedAndNoneIsSentBack)
{
    connectDevice();
    constexpr int kSwitches = 2000;
    for (int i = 0; i < kSwitches; ++i)
        switchFromSender(i % 2 == 1);
    switchFromSender(false);
    settle();
    EXPECT_EQ(0u, switchesSent());
    EXPECT_FALSE(device->isEnabled());
    // The Sender's own state is untouched by the receiver.
    EXPECT_TRUE(sender.nullDevice().enabled());
}

TEST_F(SessionIcePeerTest, AQuickSwitchOffAndOnLeavesBothEndsOnAsTheUserLeftThem)
{
    connectDevice();
    device->disable();
    device->enable();
    // The Sender mirrors both switches; the receiver takes the mirrors
    // without sending them back.
    settle();
    EXPECT_EQ(1u, sender.log().count(kDevice, "disable"));
    EXPECT_EQ(1u, sender.log().count(kDevice, "enable"));
    EXPECT_TRUE(device->isEnabled());
    EXPECT_TRUE(sender.nullDevice().enabled());
}

// The receiver's switch waits unsent (another notice is being sent) when
// the Sender's own opposite switch arrives: the Sender's is the later one,
// and the receiver's goes unsent. Sent after it, the receiver's would switch
// the Sender back, undoing the Sender's switch (a Sender that does not send
// the switch back would be left apart from the receiver for good).
TEST_F(SessionIcePeerTest, ASwitchFromTheSenderDropsTheReceiversUnsentOne)
{
    connectDevice();
    const auto gate = std::make_shared<QxTest::Gate>();
    std::thread sending = device->holdNotices(gate);
    device->disable();
    // The Sender's own switches, off and on: the receiver, off already,
    // takes the second. Once the Sender's round trip returns, the receiver
    // has dispatched both.
    sender.nullDevice().disable(Ice::Current());
    sender.nullDevice().enable(Ice::Current());
    ASSERT_TRUE(sender.nullDevice().roundTrip());
    ASSERT_TRUE(device->isEnabled());

    gate->open();
    sending.join();
    settle();
    EXPECT_EQ(0u, switchesSent()) << "the receiver sent the switch the Sender's later one replaced";
    EXPECT_TRUE(device->isEnabled());
    EXPECT_TRUE(sender.nullDevice().enabled());
}

// A close time-out far beyond the wait allowed below: a close that waits for
// the held call's answer cannot pass.
class SessionIceHeldCallTest : public SessionIcePeerTest
{
protected:
    SessionIceHeldCallTest() : SessionIcePeerTest({{"Ice.Override.CloseTimeout", "300000"}}) {}
};

TEST_F(SessionIceHeldCallTest, TheEndOfASessionWhosePeerHoldsACallDoesNotWaitForTheCloseTimeout)
{
    connectDevice();
    Receiver::SenderCallWatch watch("SessionIceHeldCallTest");
    device->setCallCut(watch.cut());
    sender.script(kDevice, "getSessionId", OperationScript().delay(600s));

    // The call the Sender holds ends at the cut, as at the receiver's exit.
    std::future<bool> held = std::async(std::launch::async, [this] {
        try {
            device->peerSessionId();
        } catch (const Ice::InvocationCanceledException&) {
            return true;
        }
        return false;
    });
    ASSERT_TRUE(sender.log().waitFor(kDevice, "getSessionId", 1, 60s));
    watch.cancel();
    ASSERT_EQ(std::future_status::ready, held.wait_for(60s)) << "the cut did not end the held call";
    EXPECT_TRUE(held.get());

    // The session's end and the communicator's, as at the receiver's exit.
    std::future<void> end = std::async(std::launch::async, [this] {
        device->shutdown();
        communicator->destroy();
    });
    const bool ended = end.wait_for(30s) == std::future_status::ready;
    // Lets a close that waited for the answer end, so that the test ends.
    sender.scripts().releaseDelays();
    end.get();
    EXPECT_TRUE(ended) << "the end of the session waited for the Sender's held call";
}

} // namespace
} // namespace QxSessionTest
