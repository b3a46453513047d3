#include "plugins/CreateVirtualChannelObject.h"

#include "core/PluginException.h"
#include "plugins/ReceiverPluginVirtualChannel.h"
#include "session/IReceiverSession.h"
#include "session/VirtualChannelSession.h"

#include <boost/make_shared.hpp>

namespace Receiver {

CreateVirtualChannelObject::CreateVirtualChannelObject(IPluginDirector* director, int sessionNumber,
                                                       const std::string& channelType)
    : PluginSessionWorkObject(director, sessionNumber), m_channelType(channelType)
{
}

CreateVirtualChannelObject::~CreateVirtualChannelObject() = default;

void CreateVirtualChannelObject::run()
{
    const std::shared_ptr<VirtualChannelSession> channelSession =
        session().createSharedVirtualChannelSession(m_channelType);
    if (!channelSession)
        throw KvrPlugin::PluginException();
    auto channel = boost::make_shared<ReceiverPluginVirtualChannel>(
        m_director, m_sessionNumber, channelSession->getSessionId(), m_channelType);
    channelSession->setVirtualChannel(channel);
    result = channel;
}

} // namespace Receiver
