#pragma once
// The USB redirection driver behind a character device. Each control request
// is an ioctl with the request's code, its argument describing the input and
// output buffers; ACQUIRE also takes an exclusive flock on the handle, so
// that a second receiver process is refused even by a driver that does not
// check, and RELEASE gives it up.
#include "usb/IUsbDriver.h"

#include <functional>
#include <string>

namespace KvrUsb {

class CharDeviceUsbDriver : public IUsbDriver
{
public:
    // The ioctl argument.
    struct Request
    {
        std::uint64_t input;
        std::uint64_t inputSize;
        std::uint64_t output;
        std::uint64_t outputSize;
        std::uint64_t returned;
    };

    // path gives the device file at each open.
    explicit CharDeviceUsbDriver(std::function<std::string()> path);

    std::unique_ptr<UsbDriverHandle> open() override;

private:
    std::function<std::string()> m_path;
};

} // namespace KvrUsb
