/*
 * Collects the ids of one session's virtual channels into result, walking the session's own list
 * from front to back.
 */
#include "plugins/GetVirtualChannelIdsObject.h"

#include "session/IReceiverSession.h"
#include "session/VirtualChannelSession.h"

namespace Receiver {

GetVirtualChannelIdsObject::GetVirtualChannelIdsObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

GetVirtualChannelIdsObject::~GetVirtualChannelIdsObject() = default;

void GetVirtualChannelIdsObject::run()
{
    for (const std::shared_ptr<VirtualChannelSession>& channel : session().shareVirtualChannelSessions()) {
        // An empty entry is skipped, so result can hold fewer ids than the list has entries.
        if (channel)
            result.push_back(channel->getSessionId());
    }
}

} // namespace Receiver
