// The process's USB receiver on the in-process model driver: switching
// redirection, messages both ways with the type rules, the envelope and
// channel checks, the monitor's walk of a batch and its end, a second
// session, a destroyed session, a driver held by another process, and
// messages from many threads at once.
#include "usb/ModelUsbDriver.h"
#include "usb/WinPhysicalUsbReceiver.h"

#include "core/LogCapture.h"
#include "usb/ForeignLockHolder.h"
#include "usb/ThreadedUsbTraffic.h"
#include "usb/UsbMessageBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using KvrUsb::ModelUsbDriver;
using KvrUsb::UsbConnection;
using KvrUsb::WinPhysicalUsbReceiver;
using QxTest::LogCapture;
using QxTest::UsbMessageBytes;
using Bytes = std::vector<unsigned char>;

// Every message the helpers below build carries this key, so a sent message and its expected form
// compare equal byte for byte.
const std::uint32_t kDeviceKey = 9;

// A USB device session standing in: it keeps what the driver sent up.
class RecordingSession : public KvrUsb::UsbMessageTarget
{
public:
    // The monitor delivers on its own thread while the test reads, so the list is touched only
    // under the mutex. The bytes are copied into the list, so nothing here depends on how long the
    // caller's buffer lives.
    void SendMsg(const unsigned char* message, std::size_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(message, message + size);
        m_changed.notify_all();
    }
    // Waits until count messages came (false after a long while).
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before the first sleep and again after each wake-up, so messages
        // that came before the call count too. It asks for at least count, which is why the tests
        // check the exact size afterwards.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_messages.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can look through it while further messages
    // arrive.
    std::vector<Bytes> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_messages;
};

// A control transfer of the wire form (80 bytes) with data.
Bytes wireMessage(std::uint32_t function, const Bytes& data = {})
{
    return UsbMessageBytes::wireTransfer(kDeviceKey, function, data);
}

// The same transfer in the driver's form (136 bytes).
Bytes driverMessage(std::uint32_t function, const Bytes& data = {})
{
    return UsbMessageBytes::driverTransfer(kDeviceKey, function, data);
}

// The total length is 20 + bodySize, so the default makes a 28-byte message with 28 in its length
// field. The tests that damage a length field start from that number.
Bytes plain(std::uint32_t type, std::size_t bodySize = 8, std::uint32_t word1 = 0)
{
    return UsbMessageBytes::message(type, kDeviceKey, Bytes(bodySize, 0x5A), {}, word1);
}

Bytes batchOf(const std::vector<Bytes>& messages)
{
    return UsbMessageBytes::batch(messages);
}

class UsbReceiverTest : public ::testing::Test
{
protected:
    // The process id in the lock's path keeps test processes running at the same time from
    // contending for one lock file. The receiver only knows the connection under the id "first";
    // nothing is switched on until a test calls enable().
    UsbReceiverTest()
        : lockPath(::testing::TempDir() + "usb-receiver-" + std::to_string(::getpid()) + ".lock"),
          driver(std::make_shared<ModelUsbDriver>(lockPath)), receiver(driver, true),
          connection(std::make_shared<UsbConnection>(&session, "first"))
    {
        receiver.AddConnection("first", connection);
    }
    ~UsbReceiverTest() override { ::unlink(lockPath.c_str()); }

    // The size passed is the real byte count, independent of the length field inside the message,
    // so a test can make the two disagree. from serves as the sender's identity and may be null.
    void down(const UsbConnection* from, const Bytes& message)
    {
        receiver.receiveMsg(from, message.data(), message.size());
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the calling test
    // would run on with redirection off.
    void enable()
    {
        receiver.enableConnection(true, "first");
        ASSERT_TRUE(receiver.isRedirecting());
    }

    // The order of these members matters, since they are initialised as declared: the driver is
    // built from lockPath and the receiver from the driver.
    std::string lockPath;
    std::shared_ptr<ModelUsbDriver> driver;
    WinPhysicalUsbReceiver receiver;
    RecordingSession session;
    // The fixture's own reference keeps the connection alive after RemoveConnection, so a test can
    // still use it once it is unregistered.
    std::shared_ptr<UsbConnection> connection;
};

TEST_F(UsbReceiverTest, EnablingAcquiresAndStartsAndDisablingStopsReleasesAndClosesBothHandles)
{
    enable();
    EXPECT_TRUE(driver->isAcquired());
    EXPECT_TRUE(driver->isStarted());
    EXPECT_EQ(driver->openHandles(), 2u);
    // Makes sure the monitor has issued a wait before redirection is switched off, so that
    // disabling has to deal with a wait in progress.
    ASSERT_TRUE(driver->waitForWaits(1));
    // STOP completes the outstanding wait, so disabling returns.
    receiver.enableConnection(false, "first");
    EXPECT_FALSE(receiver.isRedirecting());
    EXPECT_FALSE(driver->isAcquired());
    EXPECT_EQ(driver->openHandles(), 0u);
    // Disabling again does nothing; enabling again works.
    receiver.enableConnection(false, "first");
    enable();
    EXPECT_EQ(driver->openHandles(), 2u);
}

TEST_F(UsbReceiverTest, MessagesFromTheSenderReachTheDriverByTheirType)
{
    enable();
    const Bytes data = {1, 2, 3};
    struct Case
    {
        const char* name;
        Bytes sent;
        Bytes expected; // empty: nothing reaches the driver
        // Null means that no ERROR line at all may appear; otherwise exactly one must, and it must
        // contain this text.
        const char* logged;
    };
    // The widened URB shows the translation in numbers: with 3 data bytes the wire message is 20 +
    // 80 + 3 = 103 bytes and the driver's is 20 + 136 + 3 = 159. The data length moves from URB
    // offset 24 to 36, and the data offset from 28, holding 80, to 40, holding 136.
    const Case cases[] = {
        {"control message unchanged", UsbMessageBytes::control(4, 1, kDeviceKey),
         UsbMessageBytes::control(4, 1, kDeviceKey), nullptr},
        {"type 4 unchanged", plain(4), plain(4), nullptr},
        {"URB widened", wireMessage(8, data), driverMessage(8, data), nullptr},
        {"URB refused", wireMessage(3), Bytes(),
         "ERROR - KvrUsb::WinPhysicalUsbReceiver::receiveMsg - protocol "
         "to kernel translator failed"},
        {"unknown type sent as it is", plain(7), plain(7),
         "ERROR - Unknown msg_type in WinPhysicalUsbReceiver"},
        {"header word 1 above 1 dropped", plain(4, 8, 2), Bytes(), nullptr},
        {"header word 1 of 1 passes", plain(4, 8, 1), plain(4, 8, 1), nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The driver's list keeps growing from case to case, so each case is judged by what it
        // adds.
        const std::size_t before = driver->down().size();
        down(connection.get(), c.sent);
        const std::vector<Bytes> sent = driver->down();
        ASSERT_EQ(sent.size(), before + (c.expected.empty() ? 0 : 1)) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(sent.back(), c.expected) << c.name;
        }
        // An unknown type is logged and still forwarded, while a header word 1 above 1 is dropped
        // without a line, so the log and the driver's list are checked separately.
        EXPECT_EQ(log.count("ERROR"), c.logged ? 1u : 0u) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
    }
}

TEST_F(UsbReceiverTest, RefusesMessagesWhoseSizeOrLengthFieldIsWrong)
{
    enable();
    struct Case
    {
        const char* name;
        Bytes message;
        bool taken;
    };
    // plain() adds the 20-byte header, so this message fills the buffer size exactly and the next
    // one exceeds it by a single byte.
    const Bytes largest = plain(4, KvrUsb::UrbTranslator::kBufferSize - 20);
    const Bytes tooLarge = plain(4, KvrUsb::UrbTranslator::kBufferSize - 19);
    const Bytes whole = plain(4);
    // A length of 28 fits in the lowest byte and the other three are zero, so changing byte 0 sets
    // the whole field. The values are 11, one under the minimum of 12, then 29 and 27, one above
    // and one below the real size: the field has to match exactly.
    Bytes shortField = plain(4, 8);
    shortField[0] = 11;
    Bytes longField = plain(4, 8);
    longField[0] = 29;
    Bytes lowField = plain(4, 8);
    lowField[0] = 27;
    const Case cases[] = {
        {"empty", Bytes(), false},
        {"11 bytes", Bytes(whole.begin(), whole.begin() + 11), false},
        {"field below 12", shortField, false},
        {"field above the bytes", longField, false},
        {"field below the bytes", lowField, false},
        {"528384 bytes", largest, true},
        {"528385 bytes", tooLarge, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const std::size_t before = driver->down().size();
        down(connection.get(), c.message);
        EXPECT_EQ(driver->down().size(), before + (c.taken ? 1 : 0)) << c.name;
        // Each refusal must leave its line in the log, and an accepted message must not.
        EXPECT_EQ(log.contains("ERROR - KvrUsb::WinPhysicalUsbReceiver::receiveMsg - refused"), !c.taken)
            << c.name;
    }
}

// A message has to pass two checks, the sender's identity and the redirection state. Only a
// failure of the first is logged, so the rows tell the two kinds of drop apart by the log.
TEST_F(UsbReceiverTest, OnlyTheCurrentSessionReachesTheDriver)
{
    RecordingSession other;
    auto second = std::make_shared<UsbConnection>(&other, "second");
    receiver.AddConnection("second", second);
    struct Case
    {
        const char* name;
        bool on;
        const UsbConnection* from;
        bool badChannel;
    };
    // The current session's message while redirection is off is dropped
    // quietly; any other session's is a bad channel.
    const Case cases[] = {{"off, current", false, connection.get(), false},
                          {"off, other", false, second.get(), true},
                          {"off, none", false, nullptr, true},
                          {"on, other", true, second.get(), true},
                          {"on, none", true, nullptr, true}};
    receiver.enableConnection(false, "first"); // makes "first" current, stays off
    for (const Case& c : cases) {
        // The rows with redirection off must come first: it is switched on at the first "on" row
        // and stays on for the rest.
        if (c.on && !receiver.isRedirecting())
            enable();
        LogCapture log;
        down(c.from, plain(4));
        EXPECT_TRUE(driver->down().empty()) << c.name;
        EXPECT_EQ(log.count("ERROR - Bad channel in WinPhysicalUsbReceiver::ReceiveMsg"),
                  c.badChannel ? 1u : 0u)
            << c.name;
    }
}

TEST_F(UsbReceiverTest, BatchesFromTheDriverReachTheSessionConvertedAndWalkedByLength)
{
    enable();
    const Bytes data = {7, 7};
    // Types 2 and 3 go up (3 narrowed), others are dropped.
    driver->inject(batchOf({UsbMessageBytes::control(4, 1, kDeviceKey), driverMessage(9, data), plain(4),
                            plain(5), driverMessage(8)}));
    // The last message of the batch is one that goes up, so once three have arrived the monitor
    // has already passed the two it must drop, and the exact count below is conclusive.
    ASSERT_TRUE(session.waitFor(3));
    std::vector<Bytes> up = session.messages();
    ASSERT_EQ(up.size(), 3u);
    EXPECT_EQ(up[0], UsbMessageBytes::control(4, 1, kDeviceKey));
    EXPECT_EQ(up[1], wireMessage(9, data));
    EXPECT_EQ(up[2], wireMessage(8));

    // A length of 0, one beyond the batch, or a refused URB ends the walk
    // with one ERROR line; what came before it goes up, and the next batch
    // is walked again.
    struct Case
    {
        const char* name;
        Bytes bad;
        const char* logged;
    };
    // The length 28 sits in byte 0 alone, so clearing the two low bytes makes the whole field 0.
    Bytes zero = plain(4);
    zero[0] = 0;
    zero[1] = 0;
    Bytes beyond = plain(4);
    beyond[2] = 1; // 65536 + 28
    // The URB states its own size truthfully as 100, but that is less than the driver form's 136.
    // The message around it has a correct length of 120, so the walk accepts it and only the
    // translation fails.
    UsbMessageBytes tooShort(100);
    tooShort.put(0, 100, 2).put(2, 9, 2);
    const Case cases[] = {
        {"length 0", zero, "ERROR - KvrUsb::MsgMonitor::run - message length 0"},
        {"length beyond the batch", beyond, "ERROR - KvrUsb::MsgMonitor::run - message length 65564"},
        {"refused URB", UsbMessageBytes::message(3, kDeviceKey, tooShort.bytes()),
         "ERROR - KvrUsb::MsgMonitor::run - kernel to protocol translator failed"},
    };
    std::size_t expected = up.size();
    for (const Case& c : cases) {
        LogCapture log;
        // Function 12 stands behind the bad message and must never arrive. Each case therefore
        // adds exactly two messages, 11 from before the fault and 13 from the next batch, which
        // also shows that the monitor is still running.
        driver->inject(batchOf({driverMessage(11), c.bad, driverMessage(12)}));
        driver->inject(batchOf({driverMessage(13)}));
        expected += 2;
        ASSERT_TRUE(session.waitFor(expected)) << c.name;
        up = session.messages();
        ASSERT_EQ(up.size(), expected) << c.name;
        EXPECT_EQ(up[expected - 2], wireMessage(11)) << c.name;
        EXPECT_EQ(up[expected - 1], wireMessage(13)) << c.name;
        EXPECT_EQ(log.count("ERROR"), 1u) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
}

TEST_F(UsbReceiverTest, EnablingASecondSessionOnlySwitchesTheCurrentOne)
{
    RecordingSession other;
    auto second = std::make_shared<UsbConnection>(&other, "second");
    receiver.AddConnection("second", second);
    enable();
    ASSERT_TRUE(driver->waitForWaits(1));
    receiver.enableConnection(true, "second");
    // Redirection is already on, so the call changes only which session is current; the handles
    // and the monitor stay as they were.
    EXPECT_EQ(receiver.currentConnection(), second);
    EXPECT_EQ(driver->openHandles(), 2u) << "no second monitor or handles";

    LogCapture log;
    // The first session is still registered, but it is no longer current, so its message is
    // refused as coming from a bad channel.
    down(connection.get(), plain(4));
    EXPECT_TRUE(driver->down().empty());
    EXPECT_TRUE(log.contains("Bad channel"));
    down(second.get(), plain(4));
    EXPECT_EQ(driver->down().size(), 1u);
    driver->inject(batchOf({driverMessage(9)}));
    ASSERT_TRUE(other.waitFor(1));
    // Messages from the driver follow the switch as well: the batch went to the second session
    // alone.
    EXPECT_TRUE(session.messages().empty());
    receiver.enableConnection(false, "second");
    EXPECT_FALSE(receiver.isRedirecting());
    EXPECT_EQ(driver->openHandles(), 0u);
}

TEST_F(UsbReceiverTest, ADestroyedSessionIsNoLongerCurrentAndGetsNothing)
{
    enable();
    // The session goes as a USB device session does: detached, cleared,
    // unregistered.
    connection->detach();
    receiver.clearCurrentConnection(connection.get());
    receiver.RemoveConnection("first");
    EXPECT_EQ(receiver.currentConnection(), nullptr);
    // The connection object still exists here, held by the fixture, so the false result comes from
    // the detach and not from a missing object.
    EXPECT_FALSE(connection->send(plain(4).data(), plain(4).size()));
    driver->inject(batchOf({driverMessage(9)}));
    driver->inject(batchOf({driverMessage(10)}));
    // The monitor took both batches (its third wait is issued after them),
    // and nothing reached the session.
    ASSERT_TRUE(driver->waitForWaits(3));
    EXPECT_TRUE(session.messages().empty());
    // Its id no longer names a connection: enabling leaves none current.
    receiver.enableConnection(true, "first");
    // The receiver may be switched on without a current session; an unknown id must not bring the
    // removed connection back.
    EXPECT_EQ(receiver.currentConnection(), nullptr);
}

TEST_F(UsbReceiverTest, AFailingWaitIsRetriedAndADeadHandleEndsTheMonitor)
{
    struct Case
    {
        const char* name;
        int error;
        bool ends;
    };
    const Case cases[] = {
        {"I/O error", EIO, false}, {"invalid handle", EBADF, true}, {"removed", ENODEV, true}};
    for (const Case& c : cases) {
        LogCapture log;
        // Set before enabling, so that the monitor's very first wait already fails.
        driver->setWaitError(c.error);
        // The driver's count of waits runs on through all the cases, so each one measures from its
        // own start.
        const std::size_t before = driver->waits();
        enable();
        // Retried after its pauses, or tried once.
        ASSERT_TRUE(driver->waitForWaits(before + (c.ends ? 1 : 3))) << c.name;
        // Disabling cuts a pause short and joins the monitor.
        receiver.enableConnection(false, "first");
        EXPECT_EQ(driver->openHandles(), 0u) << c.name;
        if (c.ends) {
            // Disabling has joined the monitor, so the count is final: one failed wait and no
            // retry.
            EXPECT_EQ(driver->waits(), before + 1) << c.name;
            EXPECT_EQ(log.count("ERROR - KvrUsb::MsgMonitor::run - the driver handle is gone"), 1u) << c.name;
        }
        driver->setWaitError(0);
    }
}

TEST_F(UsbReceiverTest, AbsentDriverOrOneHeldByAnotherProcessLeavesRedirectionOff)
{
    {
        LogCapture log;
        driver->setPresent(false);
        // With no driver to open, enabling reports its failure through the log and
        // isRedirecting().
        receiver.enableConnection(true, "first");
        EXPECT_FALSE(receiver.isRedirecting());
        EXPECT_EQ(
            log.count("ERROR - KvrUsb::WinPhysicalUsbReceiver::enableConnection - unable to open kvrpusbh "
                      "driver"),
            1u);
        driver->setPresent(true);
    }
    // A child process holds the driver's lock until it is released.
    QxTest::ForeignLockHolder other(lockPath);
    ASSERT_TRUE(other.holds());
    {
        LogCapture log;
        receiver.enableConnection(true, "first");
        EXPECT_FALSE(receiver.isRedirecting());
        EXPECT_EQ(log.count("WARN  - Receiver cannot enable USB. Does some other Receiver have USB enabled?"),
                  1u);
        // The refused attempt must not leave a handle open behind it.
        EXPECT_EQ(driver->openHandles(), 0u);
    }
    // The lock has to be free before the next attempt, which shows that neither earlier failure
    // keeps the receiver from being enabled later.
    ASSERT_TRUE(other.release());
    enable();
}

TEST_F(UsbReceiverTest, MessagesFromManyThreadsArriveIntactAndInOrderPerThread)
{
    enable();
    // The callback runs on the sending threads, so receiveMsg is entered concurrently for the same
    // connection. The callback captures by reference, and the check below needs all the traffic to
    // have been delivered when send returns.
    QxTest::ThreadedUsbTraffic::send(kDeviceKey, [&](const Bytes& message) {
        receiver.receiveMsg(connection.get(), message.data(), message.size());
    });
    // The check returns a text that is empty when all is well, so a failure prints what went
    // wrong.
    EXPECT_EQ(QxTest::ThreadedUsbTraffic::check(driver->down(), kDeviceKey), "");
}

} // namespace
