#pragma once
// The device session of one virtual channel. Its forwarding operations do
// nothing (answer false or empty) while the session is not enabled, connected
// and paired with its peer.
#include "session/DeviceSessionIce.h"
#include "session/VirtualChannelSessionIntf.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <mutex>

namespace KvrCore {

class VirtualChannelSessionIce : public virtual VirtualChannelSessionIntf, public DeviceSessionIce
{
public:
    VirtualChannelSessionIce(const std::string& type, const Ice::CommunicatorPtr& communicator,
                             const Ice::ObjectAdapterPtr& adapter);
    ~VirtualChannelSessionIce() override;

    std::string getType() override;
    void sendMsgAsync(const Ice::ByteSeq& message) override;
    Ice::ByteSeq sendMsgSync(const Ice::ByteSeq& message) override;
    bool isReadyToSend() override;
    void readyToSend() override;
    void doReadyToSend() override;
    void setVirtualChannel(const std::shared_ptr<KvrPlugin::IVirtualChannel>& channel) override;
    std::shared_ptr<KvrPlugin::IVirtualChannel> getVirtualChannel() override;

private:
    bool maySend();
    VirtualChannelSessionIceIntfPrx peer();

    const std::string m_type;
    std::mutex m_channelMutex;
    std::shared_ptr<KvrPlugin::IVirtualChannel> m_channel;
};

typedef IceUtil::Handle<VirtualChannelSessionIce> VirtualChannelSessionIcePtr;

} // namespace KvrCore
