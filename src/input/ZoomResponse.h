#pragma once
// Zooms to the pinch's scale factor about its centre. The pinch gesture
// carries both as properties: "scaleFactor" (a double against the
// touch-down distance) and "centerPoint" (screen pixels); a gesture
// without them zooms nothing and is not taken.
#include "input/GestureResponse.h"

namespace Receiver {

class ZoomResponse : public GestureResponse
{
public:
    ZoomResponse() : GestureResponse("ZoomResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
