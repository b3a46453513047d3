#pragma once
// Makes a GetWindowIdObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetWindowIdEvent : public Utilities::CustomEvent<GetWindowIdEvent>
{
};

} // namespace Receiver
