#pragma once
// Turns the wheel at the gesture's hot spot in proportion to the vertical
// displacement: the first wheel factor times the negated displacement in
// whole pixels. No displacement sends nothing and is not taken.
#include "input/GestureResponse.h"

namespace Receiver {

class GestureRelativeWheelEventResponse : public GestureResponse
{
public:
    GestureRelativeWheelEventResponse() : GestureResponse("GestureRelativeWheelEventResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
