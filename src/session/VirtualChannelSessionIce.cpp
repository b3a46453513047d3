#include "session/VirtualChannelSessionIce.h"

#include "session/NullVirtualChannel.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

namespace KvrCore {

VirtualChannelSessionIce::VirtualChannelSessionIce(const std::string& type,
                                                   const Ice::CommunicatorPtr& communicator,
                                                   const Ice::ObjectAdapterPtr& adapter)
    : DeviceSessionIce(communicator, adapter), m_type(type),
      m_channel(std::make_shared<KvrPlugin::NullVirtualChannel>())
{
    setSessionName("VirtualChannelSessionIce");
}

VirtualChannelSessionIce::~VirtualChannelSessionIce() = default;

std::string VirtualChannelSessionIce::getType()
{
    return m_type;
}

bool VirtualChannelSessionIce::maySend()
{
    return isEnabled() && isConnected() && isRemoteSessionConnected();
}

VirtualChannelSessionIceIntfPrx VirtualChannelSessionIce::peer()
{
    SessionIceIntfPrx twoway = getTwowayRemoteProxy();
    if (!twoway)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return VirtualChannelSessionIceIntfPrx::uncheckedCast(twoway);
}

void VirtualChannelSessionIce::sendMsgAsync(const Ice::ByteSeq& message)
{
    if (!maySend())
        return;
    VirtualChannelSessionIceIntfPrx::uncheckedCast(peer()->ice_oneway())->sendMsgAsync(message);
}

Ice::ByteSeq VirtualChannelSessionIce::sendMsgSync(const Ice::ByteSeq& message)
{
    Ice::ByteSeq reply;
    if (maySend())
        peer()->sendMsgSync(message, reply);
    return reply;
}

bool VirtualChannelSessionIce::isReadyToSend()
{
    if (!maySend())
        return false;
    return peer()->isReadyToSend();
}

void VirtualChannelSessionIce::readyToSend()
{
    if (!maySend())
        return;
    VirtualChannelSessionIceIntfPrx::uncheckedCast(peer()->ice_oneway())->readyToSend();
}

void VirtualChannelSessionIce::doReadyToSend()
{
    if (!maySend())
        return;
    getVirtualChannel()->readyToSend();
}

void VirtualChannelSessionIce::setVirtualChannel(const std::shared_ptr<KvrPlugin::IVirtualChannel>& channel)
{
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_channel = channel ? channel : std::make_shared<KvrPlugin::NullVirtualChannel>();
}

std::shared_ptr<KvrPlugin::IVirtualChannel> VirtualChannelSessionIce::getVirtualChannel()
{
    std::lock_guard<std::mutex> lock(m_channelMutex);
    return m_channel;
}

} // namespace KvrCore
