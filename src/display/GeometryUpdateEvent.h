#pragma once
// Tells the display window, its view and its handle to re-read their geometry
// on the GUI thread after the menubar, handle or borders moved.
#include "core/CustomEvent.h"

namespace Receiver {

class GeometryUpdateEvent : public Utilities::CustomEvent<GeometryUpdateEvent>
{
};

} // namespace Receiver
