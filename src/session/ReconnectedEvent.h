#pragma once
// A session event handed from a session thread to the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class ReconnectedEvent : public Utilities::CustomEvent<ReconnectedEvent>
{
};

} // namespace Receiver
