#pragma once
// The device session of one virtual channel: the receiver's end between a
// plug-in channel and its peer on the Sender. Nothing goes to the Sender
// unless the session is enabled, connected and paired with its peer; such a
// send throws, as does a failed one (which also stops sending until the peer
// connects again). A failure of the plug-in's side is logged and reported to
// the caller only: the link to the Sender stays.
#include "session/DeviceSessionIce.h"
#include "session/VirtualChannelSessionIntf.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

namespace KvrCore {

class VirtualChannelSessionIce : public virtual VirtualChannelSessionIntf, public DeviceSessionIce
{
public:
    VirtualChannelSessionIce(const std::string& type, const Ice::CommunicatorPtr& communicator,
                             const Ice::ObjectAdapterPtr& adapter);
    ~VirtualChannelSessionIce() override;

    std::string getType() override;
    void sendMsgAsync(const Ice::ByteSeq& message) override;
    void doSendMsgAsync(const std::vector<char>& message) override;
    Ice::ByteSeq sendMsgSync(const Ice::ByteSeq& message) override;
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;
    void setVirtualChannel(const boost::shared_ptr<KvrPlugin::IVirtualChannel>& channel) override;
    void readyToSend() override;
    void doReadyToSend() override;
    bool isReadyToSend() override;
    bool doIsReadyToSend() override;

private:
    // The attached channel, copied under the session mutex: a call into it
    // keeps it alive while setVirtualChannel replaces it.
    boost::shared_ptr<KvrPlugin::IVirtualChannel> attachedChannel();
    // The peer's channel object, when all three session flags are set; null otherwise.
    VirtualChannelSessionIceIntfPrx peer(bool twoway);
    void failedTowardsSender(const char* prefix, const IceUtil::Exception& e);

    const std::string m_type;
    boost::shared_ptr<KvrPlugin::IVirtualChannel> m_channel;
};

typedef IceUtil::Handle<VirtualChannelSessionIce> VirtualChannelSessionIcePtr;

} // namespace KvrCore
