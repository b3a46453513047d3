#pragma once
// Pans the view against the gesture's displacement.
#include "input/GestureResponse.h"

namespace Receiver {

class PanResponse : public GestureResponse
{
public:
    PanResponse() : GestureResponse("PanResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
