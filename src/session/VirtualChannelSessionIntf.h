#pragma once
// The device session of one virtual channel, as the receiver's session-level
// channel handle uses it.
#include "session/DeviceSessionIntf.h"

#include <Ice/BuiltinSequences.h>

#include <memory>
#include <string>

namespace KvrPlugin {
class IVirtualChannel;
}

namespace KvrCore {

class VirtualChannelSessionIntf : public virtual DeviceSessionIntf
{
public:
    virtual std::string getType() = 0;
    // One-way message to the Sender's side.
    virtual void sendMsgAsync(const Ice::ByteSeq& message) = 0;
    // Two-way message to the Sender's side; its reply.
    virtual Ice::ByteSeq sendMsgSync(const Ice::ByteSeq& message) = 0;
    // Asks the Sender's side whether it takes messages.
    virtual bool isReadyToSend() = 0;
    // Tells the Sender's side that this side takes messages.
    virtual void readyToSend() = 0;
    // Tells the attached plug-in channel that it may send.
    virtual void doReadyToSend() = 0;
    virtual void setVirtualChannel(const std::shared_ptr<KvrPlugin::IVirtualChannel>& channel) = 0;
    virtual std::shared_ptr<KvrPlugin::IVirtualChannel> getVirtualChannel() = 0;
};

typedef IceUtil::Handle<VirtualChannelSessionIntf> VirtualChannelSessionIntfPtr;

} // namespace KvrCore
