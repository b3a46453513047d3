#pragma once
// Asks the GUI thread to end the Qt event loop. One of the stop events that the shutdown
// thread posts to the application object, one at a time.
#include "core/CustomEvent.h"

namespace Receiver {

class StopQtEvent : public Utilities::CustomEvent<StopQtEvent>
{
};

} // namespace Receiver
