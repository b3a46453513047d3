#pragma once
// Posted to the UI director while a session disconnects; text: the host.
#include "core/CustomEvent.h"

#include <QString>

namespace Receiver {

class DisconnectingEvent : public Utilities::CustomEvent<DisconnectingEvent>
{
public:
    DisconnectingEvent(int sessionId, const QString& text) : sessionId(sessionId), text(text) {}
    const int sessionId;
    const QString text;
};

} // namespace Receiver
