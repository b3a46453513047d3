#pragma once
// What the session needs of the receiver call-back servant of its connection.
#include "core/CSignal.h"

#include <KvrCodec/ICodecIntf.h>

namespace Receiver {

class IReceiverCallbacks
{
public:
    virtual ~IReceiverCallbacks() = default;
    // The codec for legacy image updates, chosen from the Sender's list.
    virtual KvrCodec::ImageCodec chooseCodec(const KvrCodec::ImageCodecSeq& senderCodecs) = 0;
    // Average putCopy calls per image update over the last window.
    virtual int getAverageCopiesPerUpdate() = 0;
    // The display view has painted the last image.
    virtual void setImageFinished() = 0;
    // Stops the image worker and decoder before a disconnect.
    virtual void prepareForDisconnect() = 0;
    // The codec of the latest legacy image (Raw before any).
    virtual KvrCodec::ImageCodec getCodec() = 0;
    // Emitted with the new codec when legacy images change codec.
    virtual KvrUtils::CSignal<KvrCodec::ImageCodec>& codecSignal() = 0;
};

} // namespace Receiver
