#pragma once
// A session event handed from a session thread to the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class ConnectFailureConnectTimeoutEvent : public Utilities::CustomEvent<ConnectFailureConnectTimeoutEvent>
{
};

} // namespace Receiver
