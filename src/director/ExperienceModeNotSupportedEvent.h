#pragma once
// Posted to the UI director when a Sender lacks experience modes.
#include "core/CustomEvent.h"

namespace Receiver {

class ExperienceModeNotSupportedEvent : public Utilities::CustomEvent<ExperienceModeNotSupportedEvent>
{
public:
    explicit ExperienceModeNotSupportedEvent(int sessionId) : sessionId(sessionId) {}
    const int sessionId;
};

} // namespace Receiver
