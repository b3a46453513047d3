// USB in the program, in-process: a connected receiver session against the
// scripted Sender's virtual USB device, with the program's device sessions
// and redirection and the process's USB receiver on the model driver.
// Switching USB on acquires and starts the driver, and messages go both ways
// intact and in order; a driver held by another process gives the warning
// and leaves USB off; without a driver USB is unsupported, without an ERROR.
#include "app/LogCapture.h"
#include "director/SessionDeviceSubSessions.h"
#include "program/ProgramDeviceRedirection.h"
#include "program/ProgramDeviceSessionFactory.h"
#include "session/ConnectTestSupport.h"
#include "session/UsbSession.h"
#include "support/ScriptedUsbDevice.h"
#include "usb/CharDeviceUsbDriver.h"
#include "usb/ForeignLockHolder.h"
#include "usb/ModelUsbDriver.h"
#include "usb/PhysicalUsbDeviceSessionIce.h"
#include "usb/UsbMessageBytes.h"
#include "usb/WinPhysicalUsbReceiver.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KvrUsb::WinPhysicalUsbReceiver;
using QxTest::ScriptedSender;
using QxTest::ScriptedUsbDevice;
using QxTest::UsbMessageBytes;
using Bytes = std::vector<unsigned char>;

const std::uint32_t kProgramDeviceKey = 3;

class ProgramUsbTest : public QxSessionTest::ConnectFixture
{
protected:
    ProgramUsbTest()
        : lockPath(::testing::TempDir() + "program-usb-" + std::to_string(::getpid()) + ".lock"),
          driver(std::make_shared<KvrUsb::ModelUsbDriver>(lockPath))
    {
        // One dispatch at a time on the Sender: its messages arrive in order.
        sender =
            std::make_unique<ScriptedSender>(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}});
        usb = ScriptedUsbDevice::offer(*sender);
        KvrCore::IDeviceSessionFactory::setInstance(
            std::make_shared<Receiver::ProgramDeviceSessionFactory>());
        Receiver::IDeviceRedirection::setInstance(std::make_shared<Receiver::ProgramDeviceRedirection>());
        WinPhysicalUsbReceiver::instance().configure(driver, true);
    }
    ~ProgramUsbTest() override
    {
        // USB is switched off through the program's redirection while it is
        // still installed.
        for (auto& session : sessions)
            session->destroyDeviceSessions();
        KvrCore::IDeviceSessionFactory::setInstance(nullptr);
        Receiver::IDeviceRedirection::setInstance(nullptr);
        WinPhysicalUsbReceiver::instance().configure(
            std::make_shared<KvrUsb::CharDeviceUsbDriver>([] { return Receiver::UsbSession::driverPath(); }),
            false);
        ::unlink(lockPath.c_str());
    }

    // A connected session with its USB sub-session paired with the Sender's
    // virtual USB device.
    Receiver::ReceiverSession& sessionWithUsb()
    {
        Receiver::ReceiverSession& session = connectedSession();
        EXPECT_TRUE(session.isConnected());
        Receiver::UsbSession* holder = session.createUsbSession();
        EXPECT_NE(nullptr, holder);
        EXPECT_TRUE(holder && KvrUsb::PhysicalUsbDeviceSessionIcePtr::dynamicCast(holder->device()));
        EXPECT_TRUE(usb->waitForPeer(20s));
        return session;
    }

    std::string lockPath;
    std::shared_ptr<KvrUsb::ModelUsbDriver> driver;
    IceUtil::Handle<ScriptedUsbDevice> usb;
};

TEST_F(ProgramUsbTest, SwitchingUsbOnAcquiresTheDriverAndMessagesGoBothWaysInOrder)
{
    Receiver::ReceiverSession& session = sessionWithUsb();
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(driver->isAcquired());
    session.setUsbEnabled(true);
    EXPECT_TRUE(driver->isAcquired());
    EXPECT_TRUE(driver->isStarted());
    EXPECT_EQ(driver->openHandles(), 2u);

    const std::size_t count = 200;
    auto data = [](std::size_t i) {
        return Bytes{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8)};
    };
    KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx servant = usb->receiverDevice();
    ASSERT_TRUE(servant);
    for (std::size_t i = 0; i < count; ++i)
        servant->SendMsg(UsbMessageBytes::wireTransfer(kProgramDeviceKey, 9, data(i)));
    ASSERT_TRUE(driver->waitForDown(count));
    std::vector<Bytes> down = driver->down();
    ASSERT_EQ(down.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(down[i], UsbMessageBytes::driverTransfer(kProgramDeviceKey, 9, data(i))) << i;

    // Up in batches of ten.
    for (std::size_t first = 0; first < count; first += 10) {
        std::vector<Bytes> batch;
        for (std::size_t i = first; i < first + 10; ++i)
            batch.push_back(UsbMessageBytes::driverTransfer(kProgramDeviceKey, 9, data(i)));
        driver->inject(UsbMessageBytes::batch(batch));
    }
    ASSERT_TRUE(usb->waitForMessages(count, 20s));
    const std::vector<Ice::ByteSeq> up = usb->messages();
    ASSERT_EQ(up.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(up[i], UsbMessageBytes::wireTransfer(kProgramDeviceKey, 9, data(i))) << i;

    session.setUsbEnabled(false);
    EXPECT_FALSE(driver->isAcquired());
    EXPECT_EQ(driver->openHandles(), 0u);
}

TEST_F(ProgramUsbTest, ADriverHeldByAnotherProcessGivesTheWarningAndLeavesUsbOff)
{
    Receiver::ReceiverSession& session = sessionWithUsb();
    ASSERT_FALSE(HasFailure());
    QxTest::ForeignLockHolder other(lockPath);
    ASSERT_TRUE(other.holds());
    {
        QxAppTest::LogCapture log(TRACE_DEBUG);
        session.setUsbEnabled(true);
        EXPECT_EQ(
            1, log.count("WARN  - Receiver cannot enable USB. Does some other Receiver have USB enabled?"));
        EXPECT_EQ(0, log.count("ERROR - "));
    }
    EXPECT_FALSE(WinPhysicalUsbReceiver::instance().isRedirecting());
    EXPECT_EQ(driver->openHandles(), 0u);

    // Once the other process lets go, switching again takes the driver.
    ASSERT_TRUE(other.release());
    session.setUsbEnabled(false);
    session.setUsbEnabled(true);
    EXPECT_TRUE(driver->isAcquired());
}

TEST_F(ProgramUsbTest, WithoutADriverUsbIsUnsupportedWithoutAnErrorLine)
{
    const std::string previous = Receiver::UsbSession::driverPath();
    const std::string path = ::testing::TempDir() + "usb-driver-" + std::to_string(::getpid());
    Receiver::UsbSession::setDriverPath(path);
    QxAppTest::LogCapture log(TRACE_DEBUG);
    EXPECT_FALSE(KvrUsb::isUsbDriverPresent());
    EXPECT_FALSE(Receiver::SessionDeviceSubSessions(nullptr).isUsbSupported());
    EXPECT_EQ(0, log.count("ERROR - "));
    // The same check finds a device file that opens.
    std::ofstream(path).put('\n');
    EXPECT_TRUE(KvrUsb::isUsbDriverPresent());
    EXPECT_TRUE(Receiver::SessionDeviceSubSessions(nullptr).isUsbSupported());
    ::unlink(path.c_str());
    Receiver::UsbSession::setDriverPath(previous);
}

} // namespace
