#pragma once
// The plug-in side of one virtual channel, inside the receiver: what the
// channel's device session hands on from the Sender's side.
#include <Ice/BuiltinSequences.h>

namespace KvrPlugin {

class IVirtualChannel
{
public:
    virtual ~IVirtualChannel() = default;
    // The Sender's side may now be sent to.
    virtual void readyToSend() = 0;
    // A one-way message from the Sender's side.
    virtual void receiveMsgAsync(const Ice::ByteSeq& message) = 0;
    // A two-way message from the Sender's side; the result is the reply.
    virtual Ice::ByteSeq receiveMsgSync(const Ice::ByteSeq& message) = 0;
    // Whether this side takes messages.
    virtual bool isReadyToReceive() = 0;
};

} // namespace KvrPlugin
