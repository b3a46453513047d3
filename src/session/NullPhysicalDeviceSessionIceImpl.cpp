/*
 * Passes the Sender's helloWorld call on to the session's printHelloWorld; a null session raises
 * NullHandleException instead of being dereferenced.
 */
#include "session/NullPhysicalDeviceSessionIceImpl.h"

namespace KvrCore {

NullPhysicalDeviceSessionIceImpl::NullPhysicalDeviceSessionIceImpl(const NullPhysicalDeviceSessionIntfPtr& session)
    : DeviceSessionIceImpl(session), m_session(session)
{
}

void NullPhysicalDeviceSessionIceImpl::helloWorld(const Ice::Current&)
{
    if (!m_session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_session->printHelloWorld();
}

} // namespace KvrCore
