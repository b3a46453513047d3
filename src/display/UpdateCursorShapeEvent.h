#pragma once
// Tells the display model's GUI thread that a cursor shape waits in the
// model's pending slot. The shape itself stays in the model, so a flood of
// shapes holds one copy, not one per event.
#include "core/CustomEvent.h"

namespace Receiver {

class UpdateCursorShapeEvent : public Utilities::CustomEvent<UpdateCursorShapeEvent>
{
};

} // namespace Receiver
