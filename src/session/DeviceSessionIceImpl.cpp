#include "session/DeviceSessionIceImpl.h"

namespace KvrCore {

DeviceSessionIceImpl::DeviceSessionIceImpl(const DeviceSessionIntfPtr& session) : SessionIceImpl(session)
{
}

// The device operations answer for every device alike; the held session is
// not asked (and may be missing).
std::string DeviceSessionIceImpl::getDeviceName(const Ice::Current&)
{
    return "Unknown";
}

std::string DeviceSessionIceImpl::getDeviceId(const Ice::Current&)
{
    return "Unknown";
}

DeviceDescription DeviceSessionIceImpl::getDeviceDescription(const Ice::Current&)
{
    DeviceDescription description;
    description.type = DeviceTypeNone;
    return description;
}

} // namespace KvrCore
