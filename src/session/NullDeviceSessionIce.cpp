/*
 * Builds a device session that has only a name, an enabled flag and the general device servant.
 * Use create: the constructor alone leaves the session without a servant.
 */
#include "session/NullDeviceSessionIce.h"

#include "session/DeviceSessionIceImpl.h"

namespace KvrCore {

IceUtil::Handle<NullDeviceSessionIce> NullDeviceSessionIce::create(const std::string& sessionName, bool enabled,
                                                                   const Ice::CommunicatorPtr& communicator,
                                                                   const Ice::ObjectAdapterPtr& adapter)
{
    IceUtil::Handle<NullDeviceSessionIce> session =
        new NullDeviceSessionIce(sessionName, enabled, communicator, adapter);
    // Done after the handle exists: a temporary handle made inside the constructor could drop the
    // reference count to zero and delete the half-built session.
    session->setServant(new DeviceSessionIceImpl(session));
    return session;
}

NullDeviceSessionIce::NullDeviceSessionIce(const std::string& sessionName, bool enabled,
                                           const Ice::CommunicatorPtr& communicator,
                                           const Ice::ObjectAdapterPtr& adapter)
    : DeviceSessionIce(communicator, adapter)
{
    setSessionName(sessionName);
    setEnabledFlag(enabled);
}

} // namespace KvrCore
