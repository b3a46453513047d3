#pragma once
// A device session that carries no device, named after the device session it
// stands for. It pairs with its peer like every device session.
#include "session/DeviceSessionIce.h"

namespace KvrCore {

class NullDeviceSessionIce : public DeviceSessionIce
{
public:
    static IceUtil::Handle<NullDeviceSessionIce> create(const std::string& sessionName, bool enabled,
                                                        const Ice::CommunicatorPtr& communicator,
                                                        const Ice::ObjectAdapterPtr& adapter);

    NullDeviceSessionIce(const std::string& sessionName, bool enabled, const Ice::CommunicatorPtr& communicator,
                         const Ice::ObjectAdapterPtr& adapter);
};

} // namespace KvrCore
