/*
 * Looks the virtual channel up by its id on each request, through the receiver session that the
 * base class finds. Only the id is kept between requests.
 */
#include "plugins/PluginChannelWorkObject.h"

#include "core/Exception.h"
#include "session/IReceiverSession.h"

namespace Receiver {

PluginChannelWorkObject::PluginChannelWorkObject(IPluginDirector* director, int sessionNumber,
                                                 const std::string& channelId)
    : PluginSessionWorkObject(director, sessionNumber), m_channelId(channelId)
{
}

PluginChannelWorkObject::~PluginChannelWorkObject() = default;

std::shared_ptr<VirtualChannelSession> PluginChannelWorkObject::channelSession() const
{
    std::shared_ptr<VirtualChannelSession> found = session().shareVirtualChannelSession(m_channelId);
    // A missing channel becomes an exception here, so that callers such as
    // IsReadyToSendObject::run can use the result without a check.
    if (!found)
        throw Utilities::Exception("ReceiverSession::getVirtualChannelSession: Virtual channel not found.");
    return found;
}

} // namespace Receiver
