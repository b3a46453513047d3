#pragma once
// A channel end that takes no plug-in: messages are dropped, replies empty.
#include "session/IVirtualChannel.h"

namespace KvrPlugin {

class NullVirtualChannel : public IVirtualChannel
{
public:
    void readyToSend() override;
    void receiveMsgAsync(const Ice::ByteSeq& message) override;
    Ice::ByteSeq receiveMsgSync(const Ice::ByteSeq& message) override;
    bool isReadyToReceive() override;
};

} // namespace KvrPlugin
