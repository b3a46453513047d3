#pragma once
// Sends its mouse messages in order at the gesture's hot spot on the remote
// desktop, each only while every earlier one was taken.
#include "input/GestureResponse.h"

namespace Receiver {

class MouseEventResponse : public GestureResponse
{
public:
    MouseEventResponse() : GestureResponse("MouseEventResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
