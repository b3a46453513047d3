/*
 * Makes a fresh plug-in channel object for a channel session, taking the type from that session,
 * and shares the one object between the session and the caller.
 */
#include "plugins/GetVirtualChannelObject.h"

#include "plugins/ReceiverPluginVirtualChannel.h"
#include "session/VirtualChannelSession.h"

#include <boost/make_shared.hpp>

namespace Receiver {

GetVirtualChannelObject::GetVirtualChannelObject(IPluginDirector* director, int sessionNumber,
                                                 const std::string& channelId)
    : PluginChannelWorkObject(director, sessionNumber, channelId)
{
}

GetVirtualChannelObject::~GetVirtualChannelObject() = default;

void GetVirtualChannelObject::run()
{
    const std::shared_ptr<VirtualChannelSession> channelSession = this->channelSession();
    auto channel = boost::make_shared<ReceiverPluginVirtualChannel>(m_director, m_sessionNumber, m_channelId,
                                                                    channelSession->getType());
    // Attaching comes before result is set, so result stays empty if attaching throws.
    channelSession->setVirtualChannel(channel);
    result = channel;
}

} // namespace Receiver
