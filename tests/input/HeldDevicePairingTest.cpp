// A Sender that holds the call a keyboard-and-mouse or pen device session
// makes while it pairs with its peer (on the device's own connection) holds
// up neither the session's disconnect nor its end: the session's cancel cuts
// the call, and the creation ends at once.
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/WinPenReceiverSessionIce.h"
#include "session/ConnectTestSupport.h"
#include "session/NullDeviceSessionFactory.h"
#include "support/Gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

// Real pen and keyboard-and-mouse device sessions, nothing else.
class InputDeviceFactory : public KvrCore::NullDeviceSessionFactory
{
public:
    KvrCore::SessionIcePtr createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                                   const Ice::ObjectAdapterPtr& adapter) override
    {
        return KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, adapter);
    }
    KvrCore::SessionIcePtr createPenSession(const Ice::CommunicatorPtr& communicator,
                                            const Ice::ObjectAdapterPtr& adapter) override
    {
        return KvrPen::WinPenReceiverSessionIce::create(communicator, adapter);
    }
};

class HeldDevicePairingTest : public QxSessionTest::ConnectFixture
{
protected:
    // Puts the real pen and keyboard-and-mouse factory in place while the fixture is built, so it
    // is there before the test body asks for its first connected session.
    HeldDevicePairingTest() { devices = std::make_shared<InputDeviceFactory>(); }
    // Releases a handler that is still waiting when the test leaves early. The handler holds its
    // own reference to the gate, so the gate outlives the fixture if the handler does.
    ~HeldDevicePairingTest() override { gate->open(); }

    std::shared_ptr<QxTest::Gate> gate = std::make_shared<QxTest::Gate>();
};

TEST_F(HeldDevicePairingTest, ADisconnectOrTheSessionsEndCutsAPairingCallTheSenderHolds)
{
    using Create = std::function<void(KvrCore::ReceiverSessionIce&)>;
    struct Case
    {
        // The scripted object and the operation on it that the Sender will hold; create must be
        // the creation that makes this very call.
        std::string object;
        const char* operation;
        Create create;
        bool disconnectFirst; // else the session ends while the call is held
    };
    const Create pen = [](KvrCore::ReceiverSessionIce& object) { object.createPenDevice(); };
    const Create keybdMouse = [](KvrCore::ReceiverSessionIce& object) { object.createKeybdMouseDevice(); };
    const Case cases[] = {
        {ScriptedSender::penName, "getPenInterfaceVersion", pen, true},
        {ScriptedSender::penName, "getPenInterfaceVersion", pen, false},
        {ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported", keybdMouse, true},
        {ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported", keybdMouse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.disconnectFirst ? ", disconnect" : ", end"));
        Receiver::ReceiverSession& session = connectedSession();
        // An own reference, because the object is still asked for its device sessions after
        // destroy(session) has run.
        const KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();
        ASSERT_TRUE(object);
        // Shared and atomic: the handler counts up on another thread than the one that polls, and
        // it may still run when this pass of the loop is over.
        auto arrived = std::make_shared<std::atomic<int>>(0);
        const std::shared_ptr<QxTest::Gate> held = gate;
        sender->script(c.object, c.operation, OperationScript().onCall([held, arrived](const Ice::Current&) {
            ++*arrived;
            held->wait(20s);
        }));
        // The creation on a thread of its own, as the session's threads make it.
        std::future<std::string> creating = std::async(std::launch::async, [&c, object] {
            // Turns the outcome into text, "created" or the Ice type id, so that one comparison
            // below tells a cancelled call from a completed one and from other Ice failures.
            try {
                c.create(*object);
                return std::string("created");
            } catch (const Ice::Exception& e) {
                return std::string(e.ice_id());
            }
        });
        // The clock must not start before the call has reached the Sender; otherwise the
        // disconnect could come before the pairing call and nothing would be held.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() == 1; }, 30000));

        const auto start = std::chrono::steady_clock::now();
        if (c.disconnectFirst)
            session.disconnect(Receiver::DisconnectLocal);
        else
            destroy(session);
        const auto ended =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Far below the 20 s the handler waits, so a disconnect or end that sat out the held call
        // would fail here.
        EXPECT_LT(ended.count(), 2000) << "ms";
        // At most 2 s plus these 5 s are still well within the 20 s hold, so a creation that is
        // ready by now did not finish because the handler ran out of time.
        const bool cut = creating.wait_for(5s) == std::future_status::ready;
        EXPECT_TRUE(cut) << "the device's pairing call still waits for the Sender";
        // Without this, get() below would block for the rest of the hold.
        if (!cut)
            gate->open();
        EXPECT_EQ("::Ice::InvocationCanceledException", creating.get());
        // A creation that was cut must leave no half-paired device session in the list.
        EXPECT_TRUE(object->getDeviceSessions().empty());
        // In the other cases the session was already destroyed above.
        if (c.disconnectFirst)
            destroy(session);
        std::cout << "[ measured ] " << c.operation << (c.disconnectFirst ? ": disconnect " : ": end ")
                  << ended.count() << " ms" << std::endl;
        // Replaces the holding script, so the same operation is not held again once this case is
        // over.
        sender->script(c.object, c.operation, OperationScript());
    }
}

} // namespace
