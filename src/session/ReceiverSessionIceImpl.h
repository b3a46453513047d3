#pragma once
// Servant of the receiver session object. Its own operation is the Sender's
// request for a virtual channel, answered from a worker thread once the
// channel is created, connected and announced. Only the identity of the
// Sender's channel text is used: the channel is reached over the connection
// the request came on, whatever host or transport the text names. At most
// maxPendingChannelRequests requests are worked on at once; further ones are
// refused at once.
#include "session/DeviceFactoryIceImpl.h"
#include "session/ReceiverSessionIntf.h"

#include <KvrCore/ReceiverSessionIceIntf.h>

#include <atomic>

namespace KvrCore {

class ReceiverSessionIceImpl : public virtual ReceiverSessionIceIntf, public DeviceFactoryIceImpl
{
public:
    static constexpr int maxPendingChannelRequests = 4;

    explicit ReceiverSessionIceImpl(const ReceiverSessionIntfPtr& session);

    void createVirtualChannel_async(const AMD_ReceiverSessionIceIntf_createVirtualChannelPtr& callback,
                                    const std::string& senderChannel, const std::string& channelType,
                                    const Ice::Current& current) override;

    int pendingChannelRequests() const { return m_pendingChannelRequests; }

private:
    class CreateVirtualChannelAsync;

    ReceiverSessionIntfPtr m_session;
    std::atomic<int> m_pendingChannelRequests{0};
};

typedef IceUtil::Handle<ReceiverSessionIceImpl> ReceiverSessionIceImplPtr;

} // namespace KvrCore
