#pragma once
// Posted to the UI director when a Sender lacks experience modes, or a
// session learned that its Sender takes them after all: the experience
// settings are enabled anew.
#include "core/CustomEvent.h"

namespace Receiver {

class ExperienceModeNotSupportedEvent : public Utilities::CustomEvent<ExperienceModeNotSupportedEvent>
{
public:
    explicit ExperienceModeNotSupportedEvent(int sessionId) : sessionId(sessionId) {}
    const int sessionId;
};

} // namespace Receiver
