#pragma once
// Asks the GUI thread to shut the Ice communicator down and wait for its dispatches. One of the stop events
// that the shutdown thread posts to the application object, one at a time.
#include "core/CustomEvent.h"

namespace Receiver {

class StopIceEvent : public Utilities::CustomEvent<StopIceEvent>
{
};

} // namespace Receiver
