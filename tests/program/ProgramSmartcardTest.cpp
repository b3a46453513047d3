// The program's smart-card redirection: the filter runs on the first reader
// of the smart-card service (a private pcscd with a virtual reader) with its
// control device in the process-wide namespace until the program's devices
// go, and starting or stopping a device session of another kind is refused
// with an ERROR line.
#include "app/LogCapture.h"
#include "drivers/smartcard/PcscReader.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "platform/DeviceNamespace.h"
#include "program/ProgramDeviceRedirection.h"
#include "session/NullDeviceSessionIce.h"
#include "support/PrivatePcscd.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// pcsc-lite reads PCSCLITE_CSOCK_NAME once per process, at its first call.
// Every test of this program reaches the service on the private pcscd's
// socket, where nothing answers while no fixture runs: a probe made without
// the service (ProgramDevicesTest) before the fixture's start below no
// longer binds the process to the system's socket, whatever the order.
[[maybe_unused]] const bool privateServiceSocket = [] {
    setenv("PCSCLITE_CSOCK_NAME", PrivatePcscd::socketPath().c_str(), 1);
    return true;
}();

TEST(ProgramSmartcardTest, TheFilterRunsOnTheServicesFirstReaderUntilTheDevicesGo)
{
    const std::string missing = PrivatePcscd::missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    PrivatePcscd pcscd;
    ASSERT_EQ("", pcscd.start());
    ASSERT_TRUE(SmartcardFilter::PcscReader::serviceAvailable());
    Platform::DeviceNamespace& devices = Platform::DeviceNamespace::instance();
    ASSERT_FALSE(devices.contains(SmartcardFilter::kControlDeviceName));

    Receiver::ProgramDeviceRedirection redirection;
    EXPECT_TRUE(redirection.isSmartcardSupported());
    redirection.startSmartcardFilter();
    EXPECT_TRUE(devices.contains(SmartcardFilter::kControlDeviceName));
    redirection.startSmartcardFilter(); // once only
    redirection.stopSmartcardFilter();
    EXPECT_FALSE(devices.contains(SmartcardFilter::kControlDeviceName));

    // Without the service: not supported, and no filter.
    pcscd.stopService();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    EXPECT_FALSE(redirection.isSmartcardSupported());
    redirection.startSmartcardFilter();
    EXPECT_FALSE(devices.contains(SmartcardFilter::kControlDeviceName));
    EXPECT_EQ(0, log.count("ERROR"));
}

TEST(ProgramSmartcardTest, ADeviceSessionOfAnotherKindIsNeitherStartedNorStopped)
{
    Receiver::ProgramDeviceRedirection redirection;
    KvrCore::SessionIcePtr other = KvrCore::NullDeviceSessionIce::create("Other", true, nullptr, nullptr);
    QxAppTest::LogCapture log(TRACE_ERROR);
    redirection.startSmartcard(other);
    redirection.stopSmartcard(other);
    redirection.startSmartcard(nullptr);
    EXPECT_EQ(
        1,
        log.count("ERROR - ProgramDeviceRedirection::startSmartcard: Other is no smart-card device session"));
    EXPECT_EQ(
        1,
        log.count("ERROR - ProgramDeviceRedirection::stopSmartcard: Other is no smart-card device session"));
    EXPECT_EQ(1, log.count("ERROR - ProgramDeviceRedirection::startSmartcard: no device session is no "
                           "smart-card device session"));
    other->shutdown();
}

} // namespace
