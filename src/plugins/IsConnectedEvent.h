#pragma once
// Makes an IsConnectedObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class IsConnectedEvent : public Utilities::CustomEvent<IsConnectedEvent>
{
};

} // namespace Receiver
