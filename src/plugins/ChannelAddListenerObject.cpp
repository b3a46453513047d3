/*
 * When run, looks up the channel's session through the base class and signals on it that this end
 * is ready to send.
 */
#include "plugins/ChannelAddListenerObject.h"

#include "session/VirtualChannelSession.h"

namespace Receiver {

ChannelAddListenerObject::ChannelAddListenerObject(IPluginDirector* director, int sessionNumber,
                                                   const std::string& channelId)
    : PluginChannelWorkObject(director, sessionNumber, channelId)
{
}

ChannelAddListenerObject::~ChannelAddListenerObject() = default;

void ChannelAddListenerObject::run()
{
    channelSession()->readyToSend();
}

} // namespace Receiver
