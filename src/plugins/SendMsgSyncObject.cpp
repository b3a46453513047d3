#include "plugins/SendMsgSyncObject.h"

#include "session/VirtualChannelSession.h"

namespace Receiver {

SendMsgSyncObject::SendMsgSyncObject(IPluginDirector* director, int sessionNumber,
                                     const std::string& channelId, const std::vector<char>& message)
    : PluginChannelWorkObject(director, sessionNumber, channelId), m_message(message.begin(), message.end())
{
}

SendMsgSyncObject::~SendMsgSyncObject() = default;

void SendMsgSyncObject::run()
{
    result = channelSession()->sendMsgSync(m_message);
}

} // namespace Receiver
