#pragma once
// Makes an IsReadyToSendObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class IsReadyToSendEvent : public Utilities::CustomEvent<IsReadyToSendEvent>
{
};

} // namespace Receiver
