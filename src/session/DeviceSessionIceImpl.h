#pragma once
// Servant base of device sessions: the session operations plus the device's
// name and id ("Unknown" both) and description (an empty name).
#include "session/DeviceSessionIntf.h"
#include "session/SessionIceImpl.h"

#include <KvrCore/DeviceSessionIceIntf.h>

namespace KvrCore {

class DeviceSessionIceImpl : public virtual DeviceSessionIceIntf, public SessionIceImpl
{
public:
    explicit DeviceSessionIceImpl(const DeviceSessionIntfPtr& session);

    std::string getDeviceName(const Ice::Current& current) override;
    std::string getDeviceId(const Ice::Current& current) override;
    DeviceDescription getDeviceDescription(const Ice::Current& current) override;
};

} // namespace KvrCore
