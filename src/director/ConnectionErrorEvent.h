#pragma once
// Posted to the UI director when a session's connection failed; text: the host.
#include "core/CustomEvent.h"

#include <QString>

namespace Receiver {

class ConnectionErrorEvent : public Utilities::CustomEvent<ConnectionErrorEvent>
{
public:
    ConnectionErrorEvent(int sessionId, const QString& text) : sessionId(sessionId), text(text) {}
    const int sessionId;
    const QString text;
};

} // namespace Receiver
