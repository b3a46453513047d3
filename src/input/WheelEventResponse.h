#pragma once
// Turns the wheel at the gesture's hot spot by its first wheel factor.
#include "input/GestureResponse.h"

namespace Receiver {

class WheelEventResponse : public GestureResponse
{
public:
    WheelEventResponse() : GestureResponse("WheelEventResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
