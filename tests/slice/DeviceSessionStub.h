#pragma once
// A test servant base for device sessions: the session operations of
// SessionStub and the three device operations with fixed values.
#include "slice/SessionStub.h"

#include <KvrCore/DeviceSessionIceIntf.h>

namespace QxSliceTest {

template <class Base> class DeviceSessionStub : public SessionStub<Base>
{
public:
    std::string getDeviceName(const Ice::Current&) override { return "Unknown"; }
    std::string getDeviceId(const Ice::Current&) override { return "Unknown"; }
    KvrCore::DeviceDescription getDeviceDescription(const Ice::Current&) override
    {
        return KvrCore::DeviceDescription{std::string(), KvrCore::DeviceTypeNone};
    }
};

} // namespace QxSliceTest
