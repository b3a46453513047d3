#pragma once
// Posted to the UI director when a session's codec changed: one waits per
// session at most.
#include "core/CustomEvent.h"

namespace Receiver {

class CodecChangedEvent : public Utilities::CustomEvent<CodecChangedEvent>
{
public:
    explicit CodecChangedEvent(int sessionId) : sessionId(sessionId) {}
    const int sessionId;
};

} // namespace Receiver
