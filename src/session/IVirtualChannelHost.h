#pragma once
// The part of a receiver session that its device side and its virtual-channel
// handles use: the receiver-session object and the hand-over of channels the
// Sender opened. Receiver::IVirtualChannelHost is one.
#include <IceUtil/Handle.h>

#include <memory>

namespace KvrCore {
class ReceiverSessionIce;
}

namespace Receiver {

class VirtualChannelSession;

class IVirtualChannelHost
{
public:
    virtual ~IVirtualChannelHost() = default;
    // The session's receiver-session object (empty while there is none).
    virtual IceUtil::Handle<KvrCore::ReceiverSessionIce> getReceiverSessionIce() = 0;
    // Takes over a channel the Sender opened and announces it.
    virtual void addVirtualChannelSession(std::unique_ptr<VirtualChannelSession> channel) = 0;
};

} // namespace Receiver
