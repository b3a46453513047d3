#pragma once
// Makes a CreateVirtualChannelObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class CreateVirtualChannelEvent : public Utilities::CustomEvent<CreateVirtualChannelEvent>
{
};

} // namespace Receiver
