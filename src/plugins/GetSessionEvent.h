#pragma once
// Makes a GetSessionObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetSessionEvent : public Utilities::CustomEvent<GetSessionEvent>
{
};

} // namespace Receiver
