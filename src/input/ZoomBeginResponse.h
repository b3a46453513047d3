#pragma once
// Starts a zoom gesture at the current zoom.
#include "input/GestureResponse.h"

namespace Receiver {

class ZoomBeginResponse : public GestureResponse
{
public:
    ZoomBeginResponse() : GestureResponse("ZoomBeginResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
