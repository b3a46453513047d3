#pragma once
// The receiver's side of one connection to a Sender, as the session's device
// side and its virtual-channel handles see it.
#include <IceUtil/Handle.h>

#include <memory>

namespace KvrCore {
class ReceiverSessionIce;
}

namespace Receiver {

class VirtualChannelSession;

class IReceiverSession
{
public:
    virtual ~IReceiverSession() = default;
    // The session's receiver-session object (empty while there is none).
    virtual IceUtil::Handle<KvrCore::ReceiverSessionIce> getReceiverSessionIce() = 0;
    // Takes over a channel the Sender opened and announces it.
    virtual void addVirtualChannelSession(std::unique_ptr<VirtualChannelSession> channel) = 0;
};

} // namespace Receiver
