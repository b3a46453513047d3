#pragma once
// A test servant base for session factories: the session operations of
// SessionStub, one supported device type and a removal that does nothing.
#include "slice/SessionStub.h"

#include <KvrCore/DeviceFactoryIceIntf.h>

namespace QxSliceTest {

template <class Base> class DeviceFactoryStub : public SessionStub<Base>
{
public:
    KvrCore::DeviceTypeSeq getSupportedDeviceTypes(const Ice::Current&) override
    {
        return KvrCore::DeviceTypeSeq{KvrCore::DeviceTypeVirtualChannel};
    }
    void removeDeviceSession(const std::string&, const Ice::Current&) override {}
};

} // namespace QxSliceTest
