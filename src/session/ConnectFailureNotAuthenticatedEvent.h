#pragma once
// A session event handed from a session thread to the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class ConnectFailureNotAuthenticatedEvent : public Utilities::CustomEvent<ConnectFailureNotAuthenticatedEvent>
{
};

} // namespace Receiver
