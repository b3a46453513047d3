#pragma once
// Makes a GetGeometryObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class GetGeometryEvent : public Utilities::CustomEvent<GetGeometryEvent>
{
};

} // namespace Receiver
