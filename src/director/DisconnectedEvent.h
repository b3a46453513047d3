#pragma once
// Posted to the UI director after a session disconnected; text: the host.
#include "core/CustomEvent.h"

#include <QString>

namespace Receiver {

class DisconnectedEvent : public Utilities::CustomEvent<DisconnectedEvent>
{
public:
    DisconnectedEvent(int sessionId, const QString& text) : sessionId(sessionId), text(text) {}
    const int sessionId;
    const QString text;
};

} // namespace Receiver
