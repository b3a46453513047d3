#pragma once
// Servant of the do-nothing device: the Sender's greeting is printed.
#include "session/DeviceSessionIceImpl.h"
#include "session/NullPhysicalDeviceSessionIntf.h"

#include <KvrCore/NullPhysicalDeviceSessionIceIntf.h>

namespace KvrCore {

class NullPhysicalDeviceSessionIceImpl : public virtual NullPhysicalDeviceSessionIceIntf, public DeviceSessionIceImpl
{
public:
    explicit NullPhysicalDeviceSessionIceImpl(const NullPhysicalDeviceSessionIntfPtr& session);

    void helloWorld(const Ice::Current& current) override;

private:
    NullPhysicalDeviceSessionIntfPtr m_session;
};

} // namespace KvrCore
