#pragma once
// Posted to the UI director when the Sender ended a session; text: the host.
#include "core/CustomEvent.h"

#include <QString>

namespace Receiver {

class DisconnectBySenderEvent : public Utilities::CustomEvent<DisconnectBySenderEvent>
{
public:
    DisconnectBySenderEvent(int sessionId, const QString& text) : sessionId(sessionId), text(text) {}
    const int sessionId;
    const QString text;
};

} // namespace Receiver
