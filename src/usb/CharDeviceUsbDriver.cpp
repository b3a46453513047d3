/*
 * Passes requests to the driver by ioctl on a descriptor opened from the path in force at that
 * moment. Each open yields one handle, whose control returns 0 or an errno value. The exclusive
 * lock brackets the driver's own acquire: it is taken before that request and given back when the
 * request fails or once a release succeeds.
 */
#include "usb/CharDeviceUsbDriver.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace KvrUsb {

namespace {

class CharDeviceHandle : public UsbDriverHandle
{
public:
    explicit CharDeviceHandle(int fd) : m_fd(fd) {}

    int control(std::uint32_t code, const unsigned char* input, std::size_t inputSize, unsigned char* output,
                std::size_t outputSize, std::size_t& returned) override
    {
        returned = 0;
        if (code == kAcquire && ::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0)
            return errno;
        CharDeviceUsbDriver::Request request{reinterpret_cast<std::uintptr_t>(input), inputSize,
                                             reinterpret_cast<std::uintptr_t>(output), outputSize, 0};
        if (::ioctl(m_fd.get(), code, &request) != 0) {
            // Saved first, since the unlock below may overwrite errno.
            const int error = errno;
            if (code == kAcquire)
                ::flock(m_fd.get(), LOCK_UN);
            return error;
        }
        if (code == kRelease)
            ::flock(m_fd.get(), LOCK_UN);
        // A count larger than the output buffer is reported as 0 bytes, so that no caller reads
        // past its buffer.
        returned = request.returned <= outputSize ? static_cast<std::size_t>(request.returned) : 0;
        return 0;
    }

private:
    Platform::FileDescriptor m_fd;
};

} // namespace

CharDeviceUsbDriver::CharDeviceUsbDriver(std::function<std::string()> path) : m_path(std::move(path)) {}

std::unique_ptr<UsbDriverHandle> CharDeviceUsbDriver::open()
{
    const int fd = ::open(m_path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<UsbDriverHandle>(new CharDeviceHandle(fd));
}

} // namespace KvrUsb
