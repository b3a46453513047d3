#pragma once
// Asks the GUI thread to deactivate the UI director's property handlers. One of the stop events that the
// shutdown thread posts to the application object, one at a time.
#include "core/CustomEvent.h"

namespace Receiver {

class StopHandlersEvent : public Utilities::CustomEvent<StopHandlersEvent>
{
};

} // namespace Receiver
