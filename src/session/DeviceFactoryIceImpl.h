/*
 * Exposes a device factory session to remote callers, adding its device calls to the session
 * operations inherited from SessionIceImpl.
 */
#pragma once
// Servant of KvrCore::DeviceFactoryIceIntf over a device factory session.
#include "session/DeviceFactoryIntf.h"
#include "session/SessionIceImpl.h"

#include <KvrCore/DeviceFactoryIceIntf.h>

namespace KvrCore {

class DeviceFactoryIceImpl : public virtual DeviceFactoryIceIntf, public SessionIceImpl
{
public:
    explicit DeviceFactoryIceImpl(const DeviceFactoryIntfPtr& factory);

    DeviceTypeSeq getSupportedDeviceTypes(const Ice::Current& current) override;
    void removeDeviceSession(const std::string& sessionId, const Ice::Current& current) override;

private:
    // Same session as the base holds, kept under its factory type for the device calls.
    DeviceFactoryIntfPtr m_factory;
};

} // namespace KvrCore
