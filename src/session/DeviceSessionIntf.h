#pragma once
// Base of every device-session interface.
#include "session/SessionIntf.h"

namespace KvrCore {

class DeviceSessionIntf : public virtual SessionIntf
{
};

typedef IceUtil::Handle<DeviceSessionIntf> DeviceSessionIntfPtr;

} // namespace KvrCore
