#pragma once
// A session event handed from a session thread to the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class ConnectFailureUnknownEvent : public Utilities::CustomEvent<ConnectFailureUnknownEvent>
{
};

} // namespace Receiver
