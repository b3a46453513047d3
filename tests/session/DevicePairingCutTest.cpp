// The device sessions' calls to the Sender (the receiver-session object's
// create call, the pairing, a device's twoway calls) wait through the call
// cut of the session: the session's disconnect and end cut a call the Sender
// holds instead of waiting for it, no lock of the receiver-session object is
// held meanwhile, and a teardown meanwhile ends the creation with nothing
// left connected. A channel the Sender opens as the session ends is refused
// by the worker that takes it over, which leaves the session alone.
#include "ConnectTestSupport.h"
#include "SessionTestSupport.h"

#include "core/CSlot.h"
#include "session/ReceiverSessionIceImpl.h"
#include "session/SenderCallWatch.h"
#include "session/SessionIce.h"
#include "support/Gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace QxSessionTest {
namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;

std::chrono::milliseconds msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The Sender holds the operation until the gate opens (at most 20 s, so that
// a receiver that waits for it fails the test instead of hanging it); the
// count says how many calls arrived.
std::shared_ptr<std::atomic<int>> holdOperation(ScriptedSender& sender, const std::shared_ptr<QxTest::Gate>& gate,
                                       const std::string& object, const std::string& operation)
{
    auto arrived = std::make_shared<std::atomic<int>>(0);
    sender.script(object, operation, OperationScript().onCall([gate, arrived](const Ice::Current&) {
        ++*arrived;
        gate->wait(20s);
    }));
    return arrived;
}

// What a call ended with: "returned" or the Ice exception's id.
std::future<std::string> callOnAThread(std::function<void()> call)
{
    return std::async(std::launch::async, [call = std::move(call)] {
        try {
            call();
            return std::string("returned");
        } catch (const Ice::Exception& e) {
            return std::string(e.ice_id());
        }
    });
}

// -----------------------------------------------------------------------------
// The receiver-session object and its devices, with a call cut of the test's

class DevicePairingObjectTest : public ReceiverSessionFixture
{
protected:
    ~DevicePairingObjectTest() override { gate->open(); }

    // Connects the object with the cut as the session hands it over.
    void connectWithCut()
    {
        createObject();
        const Receiver::SenderCallCut cut = calls.cut();
        object->setCallCut(Receiver::SenderCallCut({}, cut.wait, cut.send));
        object->connect(senderSessionProxy(), nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        ASSERT_TRUE(sender.log().waitFor(ScriptedSender::sessionName, "connectRemoteSession", 1, 60s));
        ASSERT_TRUE(waitUntil([this] { return sender.session().peer(); }));
    }

    Receiver::SenderCallWatch calls{"DevicePairingObjectTest"};
    std::shared_ptr<QxTest::Gate> gate = std::make_shared<QxTest::Gate>();
};

TEST_F(DevicePairingObjectTest, ACreationWaitingForTheSenderHoldsNoLockAndARemovalMeanwhileEndsIt)
{
    connectWithCut();
    const auto arrived = holdOperation(sender, gate, ScriptedSender::sessionName, "createVirtualNullDevice");
    std::future<std::string> creating = callOnAThread([this] { object->createPhysicalNullDevice(); });
    ASSERT_TRUE(waitUntil([&] { return arrived->load() == 1; }));

    // Another thread takes the object's lock meanwhile, as the status and
    // the Sender's calls into the object do.
    std::future<std::vector<KvrCore::SessionIntfPtr>> listing =
        std::async(std::launch::async, [this] { return object->getDeviceSessions(); });
    ASSERT_EQ(std::future_status::ready, listing.wait_for(5s))
        << "the object's lock is held while the Sender holds the create call";
    const std::vector<KvrCore::SessionIntfPtr> listed = listing.get();
    ASSERT_EQ(1u, listed.size());

    // A second creation goes ahead of the held one.
    KvrCore::VirtualChannelSessionIntfPtr channel = object->createVirtualChannel("beside");
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->isConnected());

    // The Sender removes the device under creation meanwhile; once it answers
    // the create call, the creation ends and connects nothing.
    const auto start = std::chrono::steady_clock::now();
    receiverAtSender()->removeDeviceSession(listed[0]->getSessionId());
    const auto removed = msSince(start);
    EXPECT_LT(removed.count(), 2000) << "ms";
    gate->open();
    ASSERT_EQ(std::future_status::ready, creating.wait_for(30s));
    EXPECT_EQ("::Ice::InvocationCanceledException", creating.get());
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::nullDeviceName, "connectRemoteSession"));
    const std::vector<KvrCore::SessionIntfPtr> left = object->getDeviceSessions();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(channel->getSessionId(), left[0]->getSessionId());
    std::cout << "[ measured ] removal beside a held create: " << removed.count() << " ms" << std::endl;
}

TEST_F(DevicePairingObjectTest, TheCutEndsAHeldCreateAndAHeldCallOfADeviceAtOnce)
{
    connectWithCut();
    KvrCore::VirtualChannelSessionIntfPtr channel = object->createVirtualChannel("held");
    ASSERT_TRUE(channel);
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::channelName, "connectRemoteSession", 1, 60s));

    const auto creates = holdOperation(sender, gate, ScriptedSender::sessionName, "createVirtualNullDevice");
    const auto probes = holdOperation(sender, gate, ScriptedSender::channelName, "isReadyToSend");
    std::future<std::string> creating = callOnAThread([this] { object->createPhysicalNullDevice(); });
    std::future<bool> probing = std::async(std::launch::async, [&] { return channel->isReadyToSend(); });
    ASSERT_TRUE(waitUntil([&] { return creates->load() == 1 && probes->load() == 1; }));

    const auto start = std::chrono::steady_clock::now();
    calls.cancel();
    ASSERT_EQ(std::future_status::ready, creating.wait_for(5s)) << "the cut left the create call waiting";
    ASSERT_EQ(std::future_status::ready, probing.wait_for(5s)) << "the cut left the channel's call waiting";
    const auto ended = msSince(start);
    EXPECT_EQ("::Ice::InvocationCanceledException", creating.get());
    EXPECT_FALSE(probing.get());
    std::cout << "[ measured ] two held calls cut in " << ended.count() << " ms" << std::endl;

    // Once cut, a creation fails before it reaches the Sender, and so does
    // a device's call that nothing waits for.
    EXPECT_THROW(object->createPhysicalNullDevice(), Ice::InvocationCanceledException);
    EXPECT_EQ(1, creates->load());
    const KvrCore::SessionIcePtr device = KvrCore::SessionIcePtr::dynamicCast(channel);
    ASSERT_TRUE(device);
    bool begun = false;
    const Ice::ObjectPrx peer = senderSessionProxy();
    EXPECT_THROW(device->callSend()(
                     [&](const Ice::CallbackPtr& done) {
                         begun = true;
                         return peer->begin_ice_ping(done);
                     },
                     Receiver::SenderCallCut::noCompletion()),
                 Ice::InvocationCanceledException);
    EXPECT_FALSE(begun) << "a device's call that nothing waits for went out after the cut";
}

// -----------------------------------------------------------------------------
// The session's one cancel

class DevicePairingSessionTest : public ConnectFixture
{
protected:
    ~DevicePairingSessionTest() override { gate->open(); }

    std::shared_ptr<QxTest::Gate> gate = std::make_shared<QxTest::Gate>();
};

TEST_F(DevicePairingSessionTest, ADisconnectOrTheSessionsEndCutsACreateCallTheSenderHolds)
{
    using Create = std::function<void(Receiver::ReceiverSession&, const KvrCore::ReceiverSessionIcePtr&)>;
    const Create nullDevice = [](Receiver::ReceiverSession&, const KvrCore::ReceiverSessionIcePtr& object) {
        object->createPhysicalNullDevice();
    };
    // The session's own channel creation: its caller keeps the session, so
    // only a disconnect comes meanwhile.
    const Create channel = [](Receiver::ReceiverSession& session, const KvrCore::ReceiverSessionIcePtr&) {
        session.createSharedVirtualChannelSession("scanner");
    };
    const struct
    {
        const char* name;
        const char* operation; // of the Sender's session object, held
        Create create;
        bool disconnectFirst;
    } cases[] = {
        {"null device, disconnect", "createVirtualNullDevice", nullDevice, true},
        {"null device, end", "createVirtualNullDevice", nullDevice, false},
        {"the session's virtual channel, disconnect", "createVirtualChannel", channel, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::ReceiverSession& session = connectedSession();
        const KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();
        ASSERT_TRUE(object);
        const auto arrived = holdOperation(*sender, gate, ScriptedSender::sessionName, c.operation);
        // The creation on a thread of its own, as the session's threads make it.
        std::future<std::string> creating = callOnAThread([&session, object, create = c.create] {
            create(session, object);
        });
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() == 1; }, 30000));

        auto start = std::chrono::steady_clock::now();
        if (c.disconnectFirst)
            session.disconnect(Receiver::DisconnectLocal);
        else
            destroy(session);
        const auto ended = msSince(start);
        EXPECT_LT(ended.count(), 2000) << "ms";
        ASSERT_EQ(std::future_status::ready, creating.wait_for(5s)) << "the held create call was not cut";
        EXPECT_EQ("::Ice::InvocationCanceledException", creating.get());
        EXPECT_FALSE(object->isConnected());
        EXPECT_TRUE(object->getDeviceSessions().empty());
        // The object's calls that nothing waits for, which its devices share,
        // are cut too: none starts.
        bool begun = false;
        EXPECT_THROW(object->callSend()(
                         [&](const Ice::CallbackPtr&) -> Ice::AsyncResultPtr {
                             begun = true;
                             throw Ice::TimeoutException(__FILE__, __LINE__);
                         },
                         Receiver::SenderCallCut::noCompletion()),
                     Ice::InvocationCanceledException);
        EXPECT_FALSE(begun) << "a call that nothing waits for started after the cut";
        if (c.disconnectFirst) {
            EXPECT_TRUE(session.getVirtualChannelSessions().empty());
            destroy(session);
        }
        std::cout << "[ measured ] " << c.name << " beside a held create: " << ended.count() << " ms" << std::endl;
        sender->script(ScriptedSender::sessionName, c.operation, OperationScript());
    }
}

// Counts the channels a session announces.
struct ChannelAnnouncements
{
    std::atomic<int> count{0};
    void onCreated(std::string*, std::string*) { ++count; }
};

TEST_F(DevicePairingSessionTest, AChannelTheSenderOpensAsTheSessionEndsIsRefusedWithoutReachingTheSession)
{
    // The worker that takes a channel the Sender opens over waits, the
    // channel paired, for the Sender to say whether its side takes messages
    // when the session begins to end (retired, or deleted outright), which
    // cuts that call: the worker then neither hands the channel to the
    // session nor touches it, and ends.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "retired");
        Receiver::ReceiverSession& session = connectedSession();
        ChannelAnnouncements announcements;
        KvrUtils::CSlot<ChannelAnnouncements, std::string*, std::string*> announced(
            &announcements, &ChannelAnnouncements::onCreated);
        session.m_onVirtualChannelCreated.connect(&announced);
        const KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();
        ASSERT_TRUE(object);
        const auto servant = KvrCore::ReceiverSessionIceImplPtr::dynamicCast(object->getServant());
        ASSERT_TRUE(servant);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return bool(sender->session().peer()); }, 30000));
        const auto receiver =
            KvrCore::ReceiverSessionIceIntfPrx::uncheckedCast(sender->session().peer()->ice_twoway());

        const auto held = std::make_shared<QxTest::Gate>();
        const auto asked = holdOperation(*sender, held, ScriptedSender::channelName, "isReadyToSend");
        const std::string channelText = sender->proxyString(ScriptedSender::channelName);
        std::future<std::string> opening =
            callOnAThread([receiver, channelText] { receiver->createVirtualChannel(channelText, "late"); });
        const bool paired = QxTest::processEventsUntil([&] { return asked->load() == 1; }, 30000);
        EXPECT_TRUE(paired) << "the worker never asked the Sender about its side of the channel";

        if (deleted) {
            destroy(session);
        } else {
            session.retire();
        }
        const bool ended = QxTest::processEventsUntil([&] { return servant->pendingChannelRequests() == 0; }, 30000);
        held->open();
        ASSERT_TRUE(ended) << "the channel's worker did not end";
        ASSERT_EQ(std::future_status::ready, opening.wait_for(30s)) << "the Sender's request was never answered";
        EXPECT_NE("returned", opening.get()) << "the channel was taken by an ending session";
        EXPECT_TRUE(object->getDeviceSessions().empty());
        if (!deleted) {
            EXPECT_EQ(0, announcements.count.load()) << "a channel was announced by a retired session";
            EXPECT_TRUE(session.getVirtualChannelSessions().empty());
            destroy(session);
        }
        sender->script(ScriptedSender::channelName, "isReadyToSend", OperationScript());
    }
}

} // namespace
} // namespace QxSessionTest
