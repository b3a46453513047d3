#pragma once
// Asks the GUI thread to disconnect every session. One of the stop events that the shutdown
// thread posts to the application object, one at a time.
#include "core/CustomEvent.h"

namespace Receiver {

class DisconnectAllEvent : public Utilities::CustomEvent<DisconnectAllEvent>
{
};

} // namespace Receiver
