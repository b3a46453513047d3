#pragma once
// Servant of one virtual channel: the Sender's messages and readiness go to
// the plug-in channel attached to the session.
#include "session/DeviceSessionIceImpl.h"
#include "session/VirtualChannelSessionIntf.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

namespace KvrCore {

class VirtualChannelSessionIceImpl : public virtual VirtualChannelSessionIceIntf, public DeviceSessionIceImpl
{
public:
    // The channel's device session of the given type, with this servant.
    static VirtualChannelSessionIntfPtr create(const std::string& type, const Ice::CommunicatorPtr& communicator,
                                               const Ice::ObjectAdapterPtr& adapter);

    explicit VirtualChannelSessionIceImpl(const VirtualChannelSessionIntfPtr& session);

    void sendMsgAsync(const Ice::ByteSeq& message, const Ice::Current& current) override;
    void sendMsgSync_async(const AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& callback,
                           const Ice::ByteSeq& message, const Ice::Current& current) override;
    void readyToSend(const Ice::Current& current) override;
    void isReadyToSend_async(const AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback,
                             const Ice::Current& current) override;

private:
    VirtualChannelSessionIntfPtr m_session;
};

} // namespace KvrCore
