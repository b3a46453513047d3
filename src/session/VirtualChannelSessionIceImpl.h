#pragma once
// Servant of one virtual channel: the Sender's messages and readiness go to
// the plug-in channel attached to the session. The Sender's two-way requests
// are answered on a small pool of threads of their own, so a slow plug-in
// holds no Ice thread; when the pool is full a two-way message is answered
// with SessionException and a readiness question with false.
#include "session/DeviceSessionIceImpl.h"
#include "session/VirtualChannelSessionIntf.h"
#include "session/WorkerPool.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <cstddef>

namespace KvrCore {

class VirtualChannelSessionIceImpl : public virtual VirtualChannelSessionIceIntf, public DeviceSessionIceImpl
{
public:
    static constexpr std::size_t maxRequestThreads = 10;
    static constexpr std::size_t maxWaitingRequests = 16;

    // The channel's device session of the given type, with this servant.
    static VirtualChannelSessionIntfPtr create(const std::string& type, const Ice::CommunicatorPtr& communicator,
                                               const Ice::ObjectAdapterPtr& adapter);

    explicit VirtualChannelSessionIceImpl(const VirtualChannelSessionIntfPtr& session);
    ~VirtualChannelSessionIceImpl() override;

    void sendMsgAsync(const Ice::ByteSeq& message, const Ice::Current& current) override;
    void sendMsgSync_async(const AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& callback,
                           const Ice::ByteSeq& message, const Ice::Current& current) override;
    void readyToSend(const Ice::Current& current) override;
    void isReadyToSend_async(const AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback,
                             const Ice::Current& current) override;

    // The most request threads this servant has had at once, and the
    // requests waiting for one.
    std::size_t peakRequestThreads() const;
    std::size_t waitingRequests() const;

private:
    VirtualChannelSessionIntfPtr m_session;
    Receiver::WorkerPool m_requests;
};

typedef IceUtil::Handle<VirtualChannelSessionIceImpl> VirtualChannelSessionIceImplPtr;

} // namespace KvrCore
