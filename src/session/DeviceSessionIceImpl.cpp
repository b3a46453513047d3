#include "session/DeviceSessionIceImpl.h"

namespace KvrCore {

DeviceSessionIceImpl::DeviceSessionIceImpl(const DeviceSessionIntfPtr& session) : SessionIceImpl(session)
{
}

std::string DeviceSessionIceImpl::getDeviceName(const Ice::Current&)
{
    return session()->getSessionName();
}

std::string DeviceSessionIceImpl::getDeviceId(const Ice::Current&)
{
    return session()->getSessionId();
}

DeviceDescription DeviceSessionIceImpl::getDeviceDescription(const Ice::Current&)
{
    DeviceDescription description;
    description.name = session()->getSessionName();
    description.type = DeviceTypeNone;
    return description;
}

} // namespace KvrCore
