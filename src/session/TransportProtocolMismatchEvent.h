#pragma once
// A session event handed from a session thread to the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class TransportProtocolMismatchEvent : public Utilities::CustomEvent<TransportProtocolMismatchEvent>
{
};

} // namespace Receiver
