/*
 * Fetches a channel's device session on the GUI thread and leaves it in a public field for the
 * waiting caller.
 */
#include "plugins/SendMsgSyncObject.h"

#include "core/Exception.h"
#include "session/VirtualChannelSession.h"

namespace Receiver {

SendMsgSyncObject::SendMsgSyncObject(IPluginDirector* director, int sessionNumber, const std::string& channelId)
    : PluginChannelWorkObject(director, sessionNumber, channelId)
{
}

SendMsgSyncObject::~SendMsgSyncObject() = default;

void SendMsgSyncObject::run()
{
    device = channelSession()->device();
    // The caller uses the handle without testing it, so a missing device has to end as an error
    // here.
    if (!device)
        throw Utilities::Exception("VirtualChannelSession: the channel has no device session.");
}

} // namespace Receiver
