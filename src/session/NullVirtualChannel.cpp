#include "session/NullVirtualChannel.h"

namespace KvrPlugin {

void NullVirtualChannel::readyToSend()
{
}

void NullVirtualChannel::receiveMsgAsync(const Ice::ByteSeq&)
{
}

Ice::ByteSeq NullVirtualChannel::receiveMsgSync(const Ice::ByteSeq&)
{
    return Ice::ByteSeq();
}

bool NullVirtualChannel::isReadyToReceive()
{
    return false;
}

} // namespace KvrPlugin
