#pragma once
// Makes a GetDisplayWindowObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetDisplayWindowEvent : public Utilities::CustomEvent<GetDisplayWindowEvent>
{
};

} // namespace Receiver
