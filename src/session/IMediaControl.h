#pragma once
// What the session needs of the media control, which the object registry
// holds under "MediaControl": tearing a session's streams down, with or
// without asking the Sender to do the same, pausing and resuming them, and
// the Sender's encoding quality for them. Pausing, resuming, the quality and
// the streams' end call the Sender through the cut given, so that the
// session's cancel cuts the calls.
#include "app/SenderCallCut.h"
#include "core/ZindraObjectT.h"

namespace Receiver {

class IMediaControl : public Zindra::ZindraObjectT<IMediaControl>
{
public:
    ZINDRA_NAME("MediaControl")

    ~IMediaControl() override = default;
    virtual void destroyAllStreams(int sessionId, const SenderCallCut& cut) = 0;
    virtual void destroyAllStreamsWithoutCommunication(int sessionId) = 0;
    virtual void pauseAllStreams(int sessionId, const SenderCallCut& cut) = 0;
    virtual void resumeAllStreams(int sessionId, const SenderCallCut& cut) = 0;
    virtual void setQuality(int sessionId, int quality, const SenderCallCut& cut) = 0;
};

} // namespace Receiver
