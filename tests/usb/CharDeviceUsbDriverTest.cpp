// The character-device backend of the USB driver, on what these machines
// have: no device file (the driver is absent) and a plain file in its place
// (every request fails, and a failed ACQUIRE gives its lock back).
#include "usb/CharDeviceUsbDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

using KvrUsb::CharDeviceUsbDriver;
using KvrUsb::UsbDriverHandle;

TEST(CharDeviceUsbDriverTest, AbsentDeviceOpensNothing)
{
    const std::string path = ::testing::TempDir() + "no-such-usb-driver-" + std::to_string(::getpid());
    CharDeviceUsbDriver driver([&] { return path; });
    EXPECT_EQ(driver.open(), nullptr);
}

TEST(CharDeviceUsbDriverTest, RequestsOnAFileThatIsNoDriverFailAndLeaveNoLock)
{
    const std::string path = ::testing::TempDir() + "plain-usb-driver-" + std::to_string(::getpid());
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(made, 0);
    ::close(made);
    CharDeviceUsbDriver driver([&] { return path; });
    auto handle = driver.open();
    ASSERT_NE(handle, nullptr);
    for (std::uint32_t code : {UsbDriverHandle::kAcquire, UsbDriverHandle::kStart, UsbDriverHandle::kStop,
                               UsbDriverHandle::kRelease}) {
        std::size_t returned = 7;
        EXPECT_EQ(handle->control(code, nullptr, 0, nullptr, 0, returned), ENOTTY) << std::hex << code;
        EXPECT_EQ(returned, 0u);
    }
    // The failed ACQUIRE did not keep the file locked.
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    ::unlink(path.c_str());
}

} // namespace
