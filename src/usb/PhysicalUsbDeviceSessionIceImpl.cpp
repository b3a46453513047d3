/*
 * Filters the peer's Ice calls: a byte sequence that WinPhysicalUsbReceiver::acceptMessage takes
 * goes on to the session's dispatch, and a rejected one goes no further.
 */
#include "usb/PhysicalUsbDeviceSessionIceImpl.h"

#include "usb/WinPhysicalUsbReceiver.h"

namespace KvrUsb {

PhysicalUsbDeviceSessionIceImpl::PhysicalUsbDeviceSessionIceImpl(
    const PhysicalUsbDeviceSessionIntfPtr& session)
    : KvrCore::DeviceSessionIceImpl(session), m_session(session)
{
}

void PhysicalUsbDeviceSessionIceImpl::SendMsg(const Ice::ByteSeq& msg, const Ice::Current&)
{
    if (!m_session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // data() of an empty vector need not be null, so emptiness is turned into null explicitly.
    const unsigned char* message = msg.empty() ? nullptr : msg.data();
    if (WinPhysicalUsbReceiver::acceptMessage("KvrUsb::PhysicalUsbDeviceSessionIceImpl::SendMsg", message,
                                              msg.size()))
        m_session->dispatch(message, msg.size());
}

} // namespace KvrUsb
