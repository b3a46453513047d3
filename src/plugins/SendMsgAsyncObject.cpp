/*
 * Sends one plug-in message from the GUI thread: the constructor copies the bytes and run passes
 * them to the channel session that the base class finds.
 */
#include "plugins/SendMsgAsyncObject.h"

#include "session/VirtualChannelSession.h"

namespace Receiver {

// The copy also turns each char into an Ice byte, so a signed char of -1 becomes 255.
SendMsgAsyncObject::SendMsgAsyncObject(IPluginDirector* director, int sessionNumber,
                                       const std::string& channelId, const std::vector<char>& message)
    : PluginChannelWorkObject(director, sessionNumber, channelId), m_message(message.begin(), message.end())
{
}

SendMsgAsyncObject::~SendMsgAsyncObject() = default;

void SendMsgAsyncObject::run()
{
    channelSession()->sendMsgAsync(m_message);
}

} // namespace Receiver
