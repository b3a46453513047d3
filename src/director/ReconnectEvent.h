#pragma once
// Posted to the UI director to reconnect a session; text: the reconnect cookie.
#include "core/CustomEvent.h"

#include <QString>

namespace Receiver {

class ReconnectEvent : public Utilities::CustomEvent<ReconnectEvent>
{
public:
    ReconnectEvent(int sessionId, const QString& text) : sessionId(sessionId), text(text) {}
    const int sessionId;
    const QString text;
};

} // namespace Receiver
