#pragma once
// Base of every device session of the receiver.
#include "session/DeviceSessionIntf.h"
#include "session/SessionIce.h"

namespace KvrCore {

class DeviceSessionIce : public virtual DeviceSessionIntf, public SessionIce
{
public:
    DeviceSessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~DeviceSessionIce() override;
};

typedef IceUtil::Handle<DeviceSessionIce> DeviceSessionIcePtr;

} // namespace KvrCore
