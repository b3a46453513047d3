#pragma once
// Switches the virtual mouse through the gesture state that runs it.
#include "input/GestureResponse.h"

namespace Receiver {

class ToggleVirtualMouseResponse : public GestureResponse
{
public:
    ToggleVirtualMouseResponse() : GestureResponse("ToggleVirtualMouseResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
