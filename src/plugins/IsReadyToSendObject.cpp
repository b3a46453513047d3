#include "plugins/IsReadyToSendObject.h"

#include "session/VirtualChannelSession.h"

namespace Receiver {

IsReadyToSendObject::IsReadyToSendObject(IPluginDirector* director, int sessionNumber,
                                         const std::string& channelId)
    : PluginChannelWorkObject(director, sessionNumber, channelId)
{
}

IsReadyToSendObject::~IsReadyToSendObject() = default;

void IsReadyToSendObject::run()
{
    result = channelSession()->isReadyToSend();
}

} // namespace Receiver
