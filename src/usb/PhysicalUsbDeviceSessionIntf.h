#pragma once
// The receiver's USB device session as its own code sees it: messages from
// the driver go to the Sender (SendMsg, of UsbMessageTarget), messages from
// the Sender go to the driver (dispatch).
#include "session/DeviceSessionIntf.h"
#include "usb/UsbMessageTarget.h"

#include <cstddef>

namespace KvrUsb {

class PhysicalUsbDeviceSessionIntf : public virtual KvrCore::DeviceSessionIntf, public UsbMessageTarget
{
public:
    // message holds size bytes, as the Sender sent them.
    virtual void dispatch(const unsigned char* message, std::size_t size) = 0;
};

typedef IceUtil::Handle<PhysicalUsbDeviceSessionIntf> PhysicalUsbDeviceSessionIntfPtr;

} // namespace KvrUsb
