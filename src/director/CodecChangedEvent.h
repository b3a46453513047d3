#pragma once
// Posted to the UI director when a session's codec changed.
#include "core/CustomEvent.h"

namespace Receiver {

class CodecChangedEvent : public Utilities::CustomEvent<CodecChangedEvent>
{
public:
    CodecChangedEvent(int sessionId, bool lossless) : sessionId(sessionId), lossless(lossless) {}
    const int sessionId;
    const bool lossless;
};

} // namespace Receiver
