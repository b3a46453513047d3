#pragma once
// A scripted Sender object that is a device factory and nothing more.
#include "support/ScriptedDeviceFactoryT.h"

namespace QxTest {

class ScriptedDeviceFactory : public ScriptedDeviceFactoryT<KvrCore::DeviceFactoryIceIntf>
{
public:
    explicit ScriptedDeviceFactory(std::shared_ptr<const SenderScripts> scripts)
        : ScriptedDeviceFactoryT(std::move(scripts), "DeviceFactoryIce")
    {
    }
};

} // namespace QxTest
