#pragma once
// The receiver's end of USB redirection: the Sender's virtual USB device
// sends the remote computer's USB messages to this session's servant, and the
// session hands them to the process's USB receiver, which passes them to the
// driver while this session has redirection. The driver's messages come back
// through the receiver's monitor and go to the Sender's virtual USB device.
// Messages pass only while the session is connected, enabled and its peer
// reachable; a failed call to the Sender is logged once and stops the
// traffic up until the peer connects again.
//
//   KvrUsb::PhysicalUsbDeviceSessionIcePtr usb =
//       KvrUsb::createPhysicalUsbDeviceSession(communicator, adapter);
//   usb->connect(peer, adapter, "", adapterName, identity);
//   KvrUsb::WinPhysicalUsbReceiver::instance().enableConnection(true, usb->getSessionId());
//
// Locks, outermost first: the session mutex, then the receiver's (see
// WinPhysicalUsbReceiver.h).
#include "session/DeviceSessionIce.h"
#include "usb/PhysicalUsbDeviceSessionIntf.h"

#include <memory>

namespace KvrUsb {

class UsbConnection;
class WinPhysicalUsbReceiver;

class PhysicalUsbDeviceSessionIce : public virtual PhysicalUsbDeviceSessionIntf,
                                    public KvrCore::DeviceSessionIce
{
public:
    // Registers the session with the receiver under its session id.
    PhysicalUsbDeviceSessionIce(const Ice::CommunicatorPtr& communicator,
                                const Ice::ObjectAdapterPtr& adapter, WinPhysicalUsbReceiver& receiver);
    // Detaches the session (waiting for a message being handed to it), clears
    // it as the current one and unregisters it.
    ~PhysicalUsbDeviceSessionIce() override;

    // A message from the driver, for the Sender.
    void SendMsg(const unsigned char* message, std::size_t size) override;
    // A message from the Sender, for the driver.
    void dispatch(const unsigned char* message, std::size_t size) override;

private:
    WinPhysicalUsbReceiver& m_receiver;
    std::shared_ptr<UsbConnection> m_connection;
};

typedef IceUtil::Handle<PhysicalUsbDeviceSessionIce> PhysicalUsbDeviceSessionIcePtr;

// The session with its servant, on the process's USB receiver unless another
// is given. The adapter may be null.
PhysicalUsbDeviceSessionIcePtr createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                              const Ice::ObjectAdapterPtr& adapter,
                                                              WinPhysicalUsbReceiver* receiver = nullptr);

// Whether the USB redirection driver opens; the same check as the USB
// sub-session's (Receiver::UsbSession::isSupported).
bool isUsbDriverPresent();

} // namespace KvrUsb
