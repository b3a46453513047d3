#pragma once
// The receiver's end of the session protocol for one connection: creates
// each device session and pairs it with its peer on the Sender.
#include "session/DeviceFactoryIntf.h"
#include "session/VirtualChannelSessionIntf.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <string>

namespace KvrCore {

class ReceiverSessionIntf : public virtual DeviceFactoryIntf
{
public:
    virtual SessionIntfPtr createPhysicalNullDevice() = 0;
    virtual SessionIntfPtr createPhysicalAudioDevice() = 0;
    virtual SessionIntfPtr createKeybdMouseDevice() = 0;
    virtual SessionIntfPtr createPenDevice() = 0;
    virtual SessionIntfPtr createPhysicalUsbDevice() = 0;
    virtual SessionIntfPtr createClipboardDevice() = 0;
    virtual VirtualChannelSessionIntfPtr createVirtualChannel(const std::string& type) = 0;
    // Empty when the Sender offers no smart-card transport.
    virtual SessionIntfPtr createSmartcardDeviceTransport() = 0;
    virtual VirtualChannelSessionIntfPtr doCreateVirtualChannel(const VirtualChannelSessionIceIntfPrx& remoteChannel,
                                                                const std::string& type) = 0;
};

typedef IceUtil::Handle<ReceiverSessionIntf> ReceiverSessionIntfPtr;

} // namespace KvrCore
