#pragma once
// Makes a GetVirtualChannelIdsObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetVirtualChannelIdsEvent : public Utilities::CustomEvent<GetVirtualChannelIdsEvent>
{
};

} // namespace Receiver
