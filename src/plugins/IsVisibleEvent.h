#pragma once
// Makes an IsVisibleObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class IsVisibleEvent : public Utilities::CustomEvent<IsVisibleEvent>
{
};

} // namespace Receiver
