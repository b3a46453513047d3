#pragma once
// Makes a GetVirtualChannelObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetVirtualChannelEvent : public Utilities::CustomEvent<GetVirtualChannelEvent>
{
};

} // namespace Receiver
