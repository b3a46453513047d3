/*
 * Exchanges a greeting with the Sender's peer to exercise a device session. helloWorld sends it
 * out through the one-way proxy, and printHelloWorld writes an incoming one to standard output.
 */
#include "session/NullPhysicalDeviceSessionIce.h"

#include "session/NullPhysicalDeviceSessionIceImpl.h"

#include <KvrCore/NullVirtualDeviceSessionIceIntf.h>

#include <iostream>

namespace KvrCore {

NullPhysicalDeviceSessionIcePtr NullPhysicalDeviceSessionIce::create(const Ice::CommunicatorPtr& communicator,
                                                                     const Ice::ObjectAdapterPtr& adapter)
{
    NullPhysicalDeviceSessionIcePtr session = new NullPhysicalDeviceSessionIce(communicator, adapter);
    // The servant keeps a counted handle to the session, so it is made once the session is owned
    // by a handle.
    session->setServant(new NullPhysicalDeviceSessionIceImpl(session));
    return session;
}

NullPhysicalDeviceSessionIce::NullPhysicalDeviceSessionIce(const Ice::CommunicatorPtr& communicator,
                                                           const Ice::ObjectAdapterPtr& adapter)
    : DeviceSessionIce(communicator, adapter)
{
    setSessionName("NullPhysicalDeviceSessionIce");
}

NullPhysicalDeviceSessionIce::~NullPhysicalDeviceSessionIce() = default;

void NullPhysicalDeviceSessionIce::printHelloWorld()
{
    std::lock_guard<std::mutex> lock(m_helloMutex);
    std::cout << "NullPhysicalDeviceSessionIce::helloWorld(): Hello World!" << std::endl;
}

void NullPhysicalDeviceSessionIce::helloWorld()
{
    // Shared with printHelloWorld and held during the send. The mutex is not recursive, so nothing
    // called from here may greet again on this thread.
    std::lock_guard<std::mutex> lock(m_helloMutex);
    try {
        // A disabled or unconnected session skips the greeting silently.
        if (isEnabled() && isConnected()) {
            SessionIceIntfPrx peer = getOnewayRemoteProxy();
            // Thrown inside the try, so a missing peer is printed and rethrown like an Ice
            // failure.
            if (!peer)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            // An unchecked cast makes no remote call; a checked one needs a reply, which a one-way
            // proxy cannot deliver.
            NullVirtualDeviceSessionIceIntfPrx::uncheckedCast(peer)->helloWorld();
        }
    } catch (const IceUtil::Exception& e) {
        std::cout << "NullPhysicalDeviceSessionIce::helloWorld() " << e.ice_id() << std::endl;
        throw;
    }
}

} // namespace KvrCore
