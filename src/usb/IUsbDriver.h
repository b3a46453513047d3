#pragma once
// The USB redirection driver as the receiver reaches it: something that
// opens handles. Backends: the character device and the in-process model.
#include "usb/UsbDriverHandle.h"

#include <memory>

namespace KvrUsb {

class IUsbDriver
{
public:
    virtual ~IUsbDriver() = default;
    // A new handle, or null when the driver is absent.
    virtual std::unique_ptr<UsbDriverHandle> open() = 0;
};

} // namespace KvrUsb
