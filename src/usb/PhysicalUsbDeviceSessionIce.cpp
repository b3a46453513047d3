/*
 * Carries USB messages between an Ice peer and the receiver object, with both directions running
 * under the session mutex. The constructor registers one UsbConnection under the session id;
 * dispatch names that connection when it hands the peer's bytes to the receiver, and SendMsg turns
 * the driver's bytes into a oneway call on the peer's proxy. Both ask canSend under the lock
 * before they move anything. The destructor undoes the registration, detaching the connection
 * first.
 */
#include "usb/PhysicalUsbDeviceSessionIce.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/UsbSession.h"
#include "usb/PhysicalUsbDeviceSessionIceImpl.h"
#include "usb/UsbConnection.h"
#include "usb/WinPhysicalUsbReceiver.h"

#include <KvrUsb/VirtualUsbDeviceSessionIceIntf.h>

namespace KvrUsb {

using SessionLock = IceUtil::RecMutex::Lock;
using Utilities::iceExceptionText;

PhysicalUsbDeviceSessionIcePtr createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                              const Ice::ObjectAdapterPtr& adapter,
                                                              WinPhysicalUsbReceiver* receiver)
{
    PhysicalUsbDeviceSessionIcePtr session = new PhysicalUsbDeviceSessionIce(
        communicator, adapter, receiver ? *receiver : WinPhysicalUsbReceiver::instance());
    // The session is already owned by a handle here. The servant's constructor takes a handle too,
    // and a temporary one on an unowned object would delete the session when released.
    session->setServant(new PhysicalUsbDeviceSessionIceImpl(session));
    return session;
}

bool isUsbDriverPresent()
{
    return Receiver::UsbSession::isSupported();
}

PhysicalUsbDeviceSessionIce::PhysicalUsbDeviceSessionIce(const Ice::CommunicatorPtr& communicator,
                                                         const Ice::ObjectAdapterPtr& adapter,
                                                         WinPhysicalUsbReceiver& receiver)
    : KvrCore::DeviceSessionIce(communicator, adapter), m_receiver(receiver)
{
    setSessionName("PhysicalUsbDeviceSessionIce");
    // Made outside the try block so that the pointer is set even when AddConnection throws; the
    // destructor uses it without a null check.
    m_connection = std::make_shared<UsbConnection>(this, getSessionId());
    try {
        m_receiver.AddConnection(getSessionId(), m_connection);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PhysicalUsbDeviceSessionIce::PhysicalUsbDeviceSessionIce: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("PhysicalUsbDeviceSessionIce::PhysicalUsbDeviceSessionIce: "
                     << " - AddConnection failed");
    }
}

PhysicalUsbDeviceSessionIce::~PhysicalUsbDeviceSessionIce()
{
    // After this no message of the monitor reaches the session.
    m_connection->detach();
    // An exception leaving a destructor ends the process, so failures to unregister are logged and
    // go no further.
    try {
        m_receiver.clearCurrentConnection(m_connection.get());
        m_receiver.RemoveConnection(getSessionId());
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PhysicalUsbDeviceSessionIce::~PhysicalUsbDeviceSessionIce: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("KvrUsb::PhysicalUsbDeviceSessionIce::~PhysicalUsbDeviceSessionIce"
                     << " failed to remove usb connection");
    }
}

void PhysicalUsbDeviceSessionIce::dispatch(const unsigned char* message, std::size_t size)
{
    // Held across both the check and the hand-over, so a state change made under this mutex cannot
    // come between them.
    SessionLock lock(m_mutex);
    try {
        if (canSend())
            m_receiver.receiveMsg(m_connection.get(), message, size);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("KvrUsb::PhysicalUsbDeviceSessionIce::dispatch"
                     << "dispatch failed " << iceExceptionText(e));
    } catch (const std::exception& e) {
        QX_LOG_ERROR("KvrUsb::PhysicalUsbDeviceSessionIce::dispatch"
                     << "dispatch failed " << e.what());
    }
}

void PhysicalUsbDeviceSessionIce::SendMsg(const unsigned char* message, std::size_t size)
{
    SessionLock lock(m_mutex);
    if (!canSend())
        return;
    try {
        // A null proxy is thrown into the handler below, so it ends like a failed call: one log
        // line and the connected state cleared.
        KvrCore::SessionIceIntfPrx peer = getOnewayRemoteProxy();
        if (!peer)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // uncheckedCast asks the peer nothing; a checked cast needs a reply, which a oneway proxy
        // cannot give.
        VirtualUsbDeviceSessionIceIntfPrx::uncheckedCast(peer)->SendMsg(
            Ice::ByteSeq(message, message + size));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("KvrUsb::PhysicalUsbDeviceSessionIce::SendMsg " << iceExceptionText(e));
        clearRemoteSessionConnected();
    }
}

} // namespace KvrUsb
