/*
 * Implements a channel that goes nowhere, so its holder can call it without a null check. Sends
 * return normally although the message is dropped; isReadyToSend is the way to find out.
 */
#include "session/NullVirtualChannel.h"

namespace KvrPlugin {

void NullVirtualChannel::addListener(boost::shared_ptr<IVirtualChannelListener>)
{
}

std::string NullVirtualChannel::getId()
{
    return std::string();
}

std::string NullVirtualChannel::getType()
{
    return std::string();
}

bool NullVirtualChannel::isReadyToSend() const
{
    return false;
}

void NullVirtualChannel::sendMsgAsync(const std::vector<char>&)
{
}

// The reply is not cleared, so old contents in the caller's buffer remain.
void NullVirtualChannel::sendMsgSync(const std::vector<char>&, std::vector<char>&)
{
}

void NullVirtualChannel::doSendMsgAsync(const std::vector<char>&)
{
}

void NullVirtualChannel::doSendMsgSync(const std::vector<char>&, std::vector<char>&)
{
}

void NullVirtualChannel::doReadyToSend()
{
}

bool NullVirtualChannel::hasListener()
{
    return false;
}

} // namespace KvrPlugin
