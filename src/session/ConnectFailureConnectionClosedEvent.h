#pragma once
// A session event handed from a session thread to the GUI thread: the Sender
// closed the connection while the connect sequence waited for its answer.
#include "core/CustomEvent.h"

namespace Receiver {

class ConnectFailureConnectionClosedEvent : public Utilities::CustomEvent<ConnectFailureConnectionClosedEvent>
{
};

} // namespace Receiver
