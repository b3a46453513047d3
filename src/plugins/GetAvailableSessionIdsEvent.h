#pragma once
// Makes a GetAvailableSessionIdsObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetAvailableSessionIdsEvent : public Utilities::CustomEvent<GetAvailableSessionIdsEvent>
{
};

} // namespace Receiver
