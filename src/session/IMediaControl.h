#pragma once
// What a disconnect needs of the media control, which the object registry
// holds under "MediaControl": tearing a session's streams down, with or
// without asking the Sender to do the same.
#include "core/ZindraObjectT.h"

namespace Receiver {

class IMediaControl : public Zindra::ZindraObjectT<IMediaControl>
{
public:
    ZINDRA_NAME("MediaControl")

    ~IMediaControl() override = default;
    virtual void destroyAllStreams(int sessionId) = 0;
    virtual void destroyAllStreamsWithoutCommunication(int sessionId) = 0;
};

} // namespace Receiver
