/*
 * Leaves the channel's device session in the public member device, or throws if there is none.
 */
#include "plugins/IsReadyToSendObject.h"

#include "core/Exception.h"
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
    // The handle needs no null check, since channelSession() throws when the channel is missing.
    device = channelSession()->device();
    if (!device)
        throw Utilities::Exception("VirtualChannelSession: the channel has no device session.");
}

} // namespace Receiver
