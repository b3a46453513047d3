// The USB device session and its servant against the scripted Sender's
// virtual USB device, on the in-process model driver: messages both ways
// while the session has redirection, and nothing while it is disconnected,
// switched off, not the current one or its peer is gone; a destroyed session
// is no longer current; the servant's refusals of bad envelopes, session
// calls out of order, forged sequence counts, and many Sender threads at once.
#include "usb/ModelUsbDriver.h"
#include "usb/PhysicalUsbDeviceSessionIce.h"
#include "usb/WinPhysicalUsbReceiver.h"

#include "core/LogCapture.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/ScriptedUsbDevice.h"
#include "usb/ThreadedUsbTraffic.h"
#include "usb/UsbMessageBytes.h"

#include <Ice/OutputStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KvrUsb::ModelUsbDriver;
using KvrUsb::PhysicalUsbDeviceSessionIcePtr;
using KvrUsb::WinPhysicalUsbReceiver;
using QxTest::LogCapture;
using QxTest::ScriptedSender;
using QxTest::ScriptedUsbDevice;
using QxTest::UsbMessageBytes;
using Bytes = std::vector<unsigned char>;

// The helpers below put this key into their messages; cases about other devices pass a key of
// their own, such as 77.
const std::uint32_t kSessionDeviceKey = 5;

// A URB as the Sender sends and receives it. driverUrb builds the same transfer as the driver sees
// it, so a test sends one form in and expects the other out: wireUrb(8) going down arrives as
// driverUrb(8), and driverUrb(9) going up arrives as wireUrb(9).
Bytes wireUrb(std::uint32_t function, const Bytes& data = {})
{
    return UsbMessageBytes::wireTransfer(kSessionDeviceKey, function, data);
}

Bytes driverUrb(std::uint32_t function, const Bytes& data = {})
{
    return UsbMessageBytes::driverTransfer(kSessionDeviceKey, function, data);
}

// A message of the type with a body of bodySize bytes.
Bytes typed(std::uint32_t type, std::size_t bodySize = 8)
{
    // The message header takes 20 bytes, so the default body gives 28 bytes and a bodySize of 0
    // gives a bare header.
    return UsbMessageBytes::message(type, kSessionDeviceKey, Bytes(bodySize, 0x3C));
}

// Joins both ends of the path in one process: the Sender's virtual device calls a session's
// servant, which hands messages through the shared receiver to the model driver, and batches
// injected into the driver travel back the same way. One receiver serves all sessions of a test,
// and the session enabled last is its current one. A test pairs a session, enables it, then sends
// through usb->receiverDevice() or sendUp().
class PhysicalUsbDeviceSessionTest : public ::testing::Test
{
protected:
    PhysicalUsbDeviceSessionTest()
        : lockPath(::testing::TempDir() + "usb-session-" + std::to_string(::getpid()) + ".lock"),
          driver(std::make_shared<ModelUsbDriver>(lockPath)), receiver(driver, true),
          // One dispatch at a time on the Sender: its log shows the order of the messages.
          sender(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}}),
          usb(ScriptedUsbDevice::offer(sender)),
          // Several threads take the Sender's calls on the receiver's side.
          communicator(QxTest::makeIceCommunicator(
              {{"Ice.ThreadPool.Client.Size", "4"}, {"Ice.ThreadPool.Client.SizeMax", "8"}})),
          adapter(communicator->createObjectAdapterWithEndpoints("ReceiverUsb", "tcp -h 127.0.0.1 -p 0"))
    {
        // An Ice object adapter holds incoming requests until it is activated, so this has to come
        // before a session is paired and the Sender calls it.
        adapter->activate();
    }

    // Sessions go first, while the receiver they point to, the Sender and the communicator still
    // exist; the communicator is destroyed last because sessions and adapter belong to it.
    ~PhysicalUsbDeviceSessionTest() override
    {
        for (PhysicalUsbDeviceSessionIcePtr& device : devices) {
            // Switching off comes before shutdown because a destroyed session's id no longer
            // switches anything, which would leave redirection on.
            receiver.enableConnection(false, device->getSessionId());
            device->shutdown();
        }
        devices.clear();
        // A test may already have shut the Sender down to play a lost peer, so this can be the
        // second call.
        sender.shutdown();
        communicator->destroy();
        ::unlink(lockPath.c_str());
    }

    // A session paired with the Sender's device, as the receiver session
    // does it, once the Sender knows its peer.
    PhysicalUsbDeviceSessionIcePtr pairedDevice(ScriptedUsbDevice& peer, const std::string& peerName)
    {
        // The session gets a plain pointer to the fixture's receiver, so it must be shut down
        // before the receiver is destroyed.
        PhysicalUsbDeviceSessionIcePtr device =
            KvrUsb::createPhysicalUsbDeviceSession(communicator, adapter, &receiver);
        // Recorded before connecting, so the destructor also cleans up a session whose pairing
        // fails.
        devices.push_back(device);
        device->setTimeout(10000);
        device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, peerName), adapter, "",
                        IceUtil::generateUUID(), IceUtil::generateUUID());
        // Tests call receiverDevice() next, which needs the Sender to know its peer. This is
        // EXPECT because ASSERT returns without a value and does not compile in a function that
        // returns one.
        EXPECT_TRUE(peer.waitForPeer(20s)) << "the Sender's device was not paired";
        return device;
    }
    PhysicalUsbDeviceSessionIcePtr pairedDevice() { return pairedDevice(*usb, ScriptedUsbDevice::name); }

    // Makes the session current and returns once the monitor is waiting on the driver, so a batch
    // injected afterwards has a reader. A failed ASSERT here leaves this helper but not the
    // calling test.
    void enable(const PhysicalUsbDeviceSessionIcePtr& device)
    {
        // Read before the switch: if the monitor began to wait first, the count would already
        // include that wait and waits + 1 would ask for one that may not come.
        const std::size_t waits = driver->waits();
        receiver.enableConnection(true, device->getSessionId());
        ASSERT_TRUE(receiver.isRedirecting());
        // The monitor waits on the driver.
        ASSERT_TRUE(driver->waitForWaits(waits + 1));
    }

    // The driver sends a batch up; true once the monitor has taken it (it
    // then waits again).
    bool sendUp(const Bytes& batch)
    {
        // Counted before the injection for the same reason as in enable(). With 3 waits so far,
        // the fourth shows that the monitor is done with the batch, which is what gives a later
        // check for an empty message list its meaning.
        const std::size_t waits = driver->waits();
        driver->inject(batch);
        return driver->waitForWaits(waits + 1);
    }

    // Members are built in this order and destroyed in reverse: the path is needed by the driver,
    // the driver by the receiver, the Sender by its device, and the communicator by the adapter.
    std::string lockPath;
    std::shared_ptr<ModelUsbDriver> driver;
    WinPhysicalUsbReceiver receiver;
    ScriptedSender sender;
    IceUtil::Handle<ScriptedUsbDevice> usb;
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    // The sessions the destructor has to switch off and shut down. A test that shuts one down
    // itself clears this list.
    std::vector<PhysicalUsbDeviceSessionIcePtr> devices;
};

TEST_F(PhysicalUsbDeviceSessionTest, MessagesGoBothWaysTranslatedWhileTheSessionHasRedirection)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    EXPECT_EQ("PhysicalUsbDeviceSessionIce", device->getSessionName());
    enable(device);
    EXPECT_EQ(receiver.currentConnection()->sessionId(), device->getSessionId());

    const Bytes data = {1, 2, 3};
    auto servant = usb->receiverDevice();
    ASSERT_TRUE(servant);
    servant->SendMsg(wireUrb(8, data));
    servant->SendMsg(UsbMessageBytes::control(4, 1, kSessionDeviceKey));
    servant->SendMsg(typed(4));
    // The URB is expected in the driver's form, while the control message and the type 4 message
    // arrive byte for byte as sent, all in sending order.
    ASSERT_TRUE(driver->waitForDown(3));
    EXPECT_EQ(driver->down(),
              (std::vector<Bytes>{driverUrb(8, data), UsbMessageBytes::control(4, 1, kSessionDeviceKey),
                                  typed(4)}));

    // One batch holding two messages is split on the way up: the Sender gets two separate SendMsg
    // calls, as the log count below confirms.
    driver->inject(
        UsbMessageBytes::batch({driverUrb(9, data), UsbMessageBytes::control(4, 2, kSessionDeviceKey)}));
    ASSERT_TRUE(usb->waitForMessages(2, 20s));
    EXPECT_EQ(usb->messages(), (std::vector<Ice::ByteSeq>{
                                   wireUrb(9, data), UsbMessageBytes::control(4, 2, kSessionDeviceKey)}));
    EXPECT_EQ(sender.log().count(ScriptedUsbDevice::name, "SendMsg"), 2u);
}

TEST_F(PhysicalUsbDeviceSessionTest, NothingPassesWhileTheSessionIsOffOrNotTheCurrentOne)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    IceUtil::Handle<ScriptedUsbDevice> otherPeer = ScriptedUsbDevice::offer(sender, "VirtualUsb2");
    PhysicalUsbDeviceSessionIcePtr other = pairedDevice(*otherPeer, "VirtualUsb2");
    auto servant = usb->receiverDevice();
    ASSERT_TRUE(servant);

    // The cases run in order on the same receiver, so each one starts from the state the one
    // before it left.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // True where redirection is on but belongs to the other session. With redirection off the
        // message is dropped without this log line.
        bool badChannel; // the Sender's message is logged as one
    };
    const Case cases[] = {
        {"redirection off", [&] { receiver.enableConnection(false, device->getSessionId()); }, false},
        {"another session current",
         [&] {
             // The first session is made current and then displaced by the second, so redirection
             // stays on while messages of the first have no channel.
             enable(device);
             receiver.enableConnection(true, other->getSessionId());
         },
         true},
        // Last: the Sender mirrors the switch-off back, and that echo may
        // come after a switch back on, which it would undo.
        {"switched off",
         [&] {
             receiver.enableConnection(true, device->getSessionId());
             device->disable();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Created after arrange() so that log lines from the switching itself are not counted.
        LogCapture log;
        servant->SendMsg(typed(4));
        EXPECT_TRUE(driver->down().empty());
        EXPECT_EQ(log.count("ERROR - Bad channel in WinPhysicalUsbReceiver::ReceiveMsg"),
                  c.badChannel ? 1u : 0u);
        // sendUp() relies on a monitor waiting on the driver, so the upward direction is tried
        // just while redirection is on.
        if (receiver.isRedirecting()) {
            ASSERT_TRUE(sendUp(UsbMessageBytes::batch({driverUrb(9)})));
            EXPECT_TRUE(usb->messages().empty());
        }
    }
    // The other session made current: its messages pass (the Sender's
    // second, after the one sent up while it was current above).
    receiver.enableConnection(true, other->getSessionId());
    otherPeer->receiverDevice()->SendMsg(typed(4));
    // The first message to reach the driver in this test, since each case above had its message
    // dropped.
    ASSERT_TRUE(driver->waitForDown(1));
    ASSERT_TRUE(sendUp(UsbMessageBytes::batch({driverUrb(9)})));
    ASSERT_TRUE(otherPeer->waitForMessages(2, 20s));
    EXPECT_TRUE(usb->messages().empty());
}

TEST_F(PhysicalUsbDeviceSessionTest, AGoneSenderIsLoggedOnceAndThenNoLongerCalled)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    enable(device);
    LogCapture log;
    sender.shutdown();
    // The first batch meets the dead connection and logs the error; the session then counts its
    // Sender as disconnected, so the other two are dropped quietly. Each sendUp() succeeding shows
    // that the monitor outlives the failed call.
    for (std::uint32_t function : {9, 11, 13})
        ASSERT_TRUE(sendUp(UsbMessageBytes::batch({driverUrb(function)})));
    EXPECT_EQ(log.count("ERROR - KvrUsb::PhysicalUsbDeviceSessionIce::SendMsg"), 1u);
    EXPECT_EQ(log.count("ERROR"), 1u);
    EXPECT_FALSE(device->isRemoteSessionConnected());
}

TEST_F(PhysicalUsbDeviceSessionTest, ADestroyedSessionIsNoLongerCurrentAndItsIdNoLongerSwitches)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    enable(device);
    // Copied while the session exists, because the id is used below after the session is gone.
    const std::string id = device->getSessionId();
    device->shutdown();
    // Drops the fixture's handle, which also keeps the destructor from shutting this session down
    // a second time; the next line drops the test's own.
    devices.clear();
    device = nullptr;
    EXPECT_EQ(receiver.currentConnection(), nullptr);
    // Redirection is still on and the monitor still takes batches, but there is no session to pass
    // them to.
    ASSERT_TRUE(sendUp(UsbMessageBytes::batch({driverUrb(9)})));
    EXPECT_TRUE(usb->messages().empty());
    receiver.enableConnection(false, id);
    EXPECT_TRUE(receiver.isRedirecting()) << "no current connection: nothing is switched";
    // Switching on with the old id does not bring the session back either.
    receiver.enableConnection(true, id);
    EXPECT_EQ(receiver.currentConnection(), nullptr);
}

TEST_F(PhysicalUsbDeviceSessionTest, BadEnvelopesAndUrbsAreRefusedAndControlMessagesOutOfOrderPass)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    enable(device);
    auto servant = usb->receiverDevice();
    ASSERT_TRUE(servant);
    const std::size_t largest = KvrUsb::UrbTranslator::kBufferSize;
    // A bare 20-byte header. Cut by one byte it still claims 20 in its length field, which makes
    // the refused 19-byte case.
    const Bytes whole = typed(4, 0);
    Bytes shortField = typed(4);
    // Byte 0 is the low byte of the length field, 28 for this message. The three variants claim
    // 11, below the minimum of 12, then 29 and 27, one above and one below the real size.
    shortField[0] = 11;
    Bytes longField = typed(4);
    longField[0] = 29;
    Bytes lowField = typed(4);
    lowField[0] = 27;
    UsbMessageBytes shortUrb(60); // a URB shorter than the wire form's header
    // The URB's own length field says 60, matching its bytes, so the size of the header is what
    // fails and not a disagreement about length.
    shortUrb.put(0, 60, 2).put(2, 9, 2);
    struct Case
    {
        const char* name;
        Bytes message;
        bool taken;
        // Start of the one error line expected, or null where the message is taken and nothing may
        // be logged.
        const char* logged;
    };
    const char* refused = "ERROR - KvrUsb::PhysicalUsbDeviceSessionIceImpl::SendMsg - refused a message of";
    const char* untranslated =
        "ERROR - KvrUsb::WinPhysicalUsbReceiver::receiveMsg - protocol to kernel translator failed";
    // The envelope is judged by its length field and total size: 19 bytes pass when the field says
    // 19 and fail when it says 20, and 528384 bytes is the largest size taken. URBs must also
    // translate. Device keys and the order of table messages play no part, so those cases reach
    // the driver.
    const Case cases[] = {
        {"0 bytes", Bytes(), false, refused},
        {"11 bytes", Bytes(shortField.begin(), shortField.begin() + 11), false, refused},
        {"19 bytes of a 20-byte message", Bytes(whole.begin(), whole.end() - 1), false, refused},
        {"19 bytes of their own length", UsbMessageBytes(19).put(0, 19, 4).put(8, 4, 4).bytes(), true,
         nullptr},
        {"20 bytes", typed(4, 0), true, nullptr},
        {"528384 bytes", typed(4, largest - 20), true, nullptr},
        {"528385 bytes", typed(4, largest - 19), false, refused},
        {"length field below 12", shortField, false, refused},
        {"length field above the bytes", longField, false, refused},
        {"length field below the bytes", lowField, false, refused},
        {"URB of 20 bytes", UsbMessageBytes::message(3, kSessionDeviceKey, {}), false, untranslated},
        {"URB shorter than its header", UsbMessageBytes::message(3, kSessionDeviceKey, shortUrb.bytes()),
         false, untranslated},
        {"URB of a refused function", wireUrb(3), false, untranslated},
        {"URB of a forged device key", UsbMessageBytes::wireTransfer(0xFFFFFFFF, 9), true, nullptr},
        // Control messages out of order: a table deleted before it is made,
        // URBs of a key whose table is gone.
        {"table deleted before it is made", UsbMessageBytes::control(4, 2, 77), true, nullptr},
        {"URB of a key without a table", UsbMessageBytes::wireTransfer(77, 9), true, nullptr},
        {"table made", UsbMessageBytes::control(4, 1, 77), true, nullptr},
        {"table deleted", UsbMessageBytes::control(4, 2, 77), true, nullptr},
        {"table deleted again", UsbMessageBytes::control(4, 2, 77), true, nullptr},
        {"URB after its table is gone", UsbMessageBytes::wireTransfer(77, 9), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // down() keeps growing over the cases, so each one is measured against the count just
        // before it.
        const std::size_t before = driver->down().size();
        servant->SendMsg(c.message);
        // Read without waiting, which relies on SendMsg returning after the receiver has dealt
        // with the message.
        EXPECT_EQ(driver->down().size(), before + (c.taken ? 1 : 0));
        EXPECT_EQ(log.count("ERROR"), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    // The session goes on.
    servant->SendMsg(wireUrb(8));
    EXPECT_EQ(driver->down().back(), driverUrb(8));
}

TEST_F(PhysicalUsbDeviceSessionTest, SessionCallsOutOfOrderLeaveItWhole)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    enable(device);
    auto servant = usb->receiverDevice();
    ASSERT_TRUE(servant);
    LogCapture log;
    // Disconnected by the Sender: nothing passes, switching is ignored.
    servant->disconnectRemoteSession();
    // Repeated on purpose: a second disconnect must change nothing and log nothing.
    servant->disconnectRemoteSession();
    servant->disable();
    servant->enable();
    servant->SendMsg(typed(4));
    // Redirection itself is still on, so the monitor takes the batch; it is the disconnected
    // session that drops it.
    ASSERT_TRUE(sendUp(UsbMessageBytes::batch({driverUrb(9)})));
    EXPECT_TRUE(driver->down().empty());
    EXPECT_TRUE(usb->messages().empty());
    EXPECT_FALSE(device->isConnected());

    // The Sender connects again: traffic passes again both ways.
    Ice::Identity identity;
    identity.name = ScriptedUsbDevice::name;
    servant->connectRemoteSession(identity);
    servant->connectRemoteSession(identity);
    servant->SendMsg(typed(4));
    // Exactly one: the message sent while disconnected was dropped, not kept for later.
    EXPECT_EQ(driver->down().size(), 1u);
    // Function 11 instead of 9, so that the check on the first message received would reveal the
    // earlier batch if it had been held back.
    ASSERT_TRUE(sendUp(UsbMessageBytes::batch({driverUrb(11)})));
    ASSERT_TRUE(usb->waitForMessages(1, 20s));
    EXPECT_EQ(usb->messages().front(), wireUrb(11));
    EXPECT_EQ(log.count("ERROR"), 0u);
}

TEST_F(PhysicalUsbDeviceSessionTest, ForgedSequenceCountsNeverReachTheSession)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    enable(device);
    auto servant = usb->receiverDevice();
    ASSERT_TRUE(servant);
    const Bytes carried = typed(4);
    struct Case
    {
        const char* name;
        // Ice writes a sequence size below 255 as one byte, and a larger one as the byte 255
        // followed by a 32-bit integer. The negative count needs the long form.
        bool largeForm; // the size as 255 and a 32-bit count
        Ice::Int count;
    };
    // The message carries 28 bytes, so a count of 100 already reaches past the end of the
    // parameters.
    const Case cases[] = {
        {"more than carried", false, 100},
        {"far more than carried", true, 0x7FFFFFFF},
        {"negative", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parameters are encoded by hand because the generated proxy call would write the true
        // count.
        Ice::OutputStream out(sender.communicator(), Ice::Encoding_1_0);
        out.startEncapsulation(Ice::Encoding_1_0, Ice::DefaultFormat);
        if (c.largeForm) {
            out.write(static_cast<Ice::Byte>(255));
            out.write(c.count);
        } else {
            out.write(static_cast<Ice::Byte>(c.count));
        }
        // writeBlob adds no size of its own, so the forged count above is the one the receiver
        // reads.
        out.writeBlob(carried);
        out.endEncapsulation();
        Ice::ByteSeq params;
        out.finished(params);
        Ice::ByteSeq result;
        // Decoding fails on the receiver's side before the session sees a message. Ice reports a
        // local exception raised during dispatch to the caller as UnknownLocalException.
        EXPECT_THROW(servant->ice_invoke("SendMsg", Ice::Idempotent, params, result),
                     Ice::UnknownLocalException);
    }
    EXPECT_TRUE(driver->down().empty());
    // The same bytes with an honest count go through, so the count was the reason for the refusals
    // and the connection has survived them.
    servant->SendMsg(carried);
    ASSERT_EQ(driver->down().size(), 1u);
    EXPECT_EQ(driver->down().front(), carried);
}

TEST_F(PhysicalUsbDeviceSessionTest, MessagesFromManySenderThreadsArriveIntactAndInOrderPerThread)
{
    PhysicalUsbDeviceSessionIcePtr device = pairedDevice();
    enable(device);
    auto servant = usb->receiverDevice();
    ASSERT_TRUE(servant);
    // The senders share one proxy, and the receiver's communicator has several threads to take
    // their calls, so messages of different threads may interleave at the driver.
    QxTest::ThreadedUsbTraffic::send(kSessionDeviceKey,
                                     [&](const Bytes& message) { servant->SendMsg(message); });
    // An empty text means no fault found; comparing the text itself puts the description of a
    // fault into the test output. The key has to be the one given to send().
    EXPECT_EQ(QxTest::ThreadedUsbTraffic::check(driver->down(), kSessionDeviceKey), "");
}

} // namespace
