#pragma once
// Makes an AdoptVirtualChannelObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class AdoptVirtualChannelEvent : public Utilities::CustomEvent<AdoptVirtualChannelEvent>
{
};

} // namespace Receiver
