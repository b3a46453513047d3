#pragma once
// Servant of the USB device session: the Sender's messages for the driver.
// A message is taken only as 12 to 528384 bytes whose total length field
// says exactly that; it is handed on as received, never copied.
#include "session/DeviceSessionIceImpl.h"
#include "usb/PhysicalUsbDeviceSessionIntf.h"

#include <KvrUsb/PhysicalUsbDeviceSessionIceIntf.h>

namespace KvrUsb {

class PhysicalUsbDeviceSessionIceImpl : public virtual PhysicalUsbDeviceSessionIceIntf,
                                        public KvrCore::DeviceSessionIceImpl
{
public:
    explicit PhysicalUsbDeviceSessionIceImpl(const PhysicalUsbDeviceSessionIntfPtr& session);

    // Raises Ice's null-handle exception without a session.
    void SendMsg(const Ice::ByteSeq& msg, const Ice::Current& current) override;

private:
    PhysicalUsbDeviceSessionIntfPtr m_session;
};

} // namespace KvrUsb
