#pragma once
// A session that owns device sessions: the device types it supports and the
// removal of a device session by its id.
#include "session/SessionIntf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KvrCore {

class DeviceFactoryIntf : public virtual SessionIntf
{
public:
    virtual const std::vector<int32_t>& getSupportedDeviceTypes() = 0;
    virtual void removeDeviceSession(const std::string& sessionId) = 0;
};

typedef IceUtil::Handle<DeviceFactoryIntf> DeviceFactoryIntfPtr;

} // namespace KvrCore
