/*
 * Declares the response that closes a zoom; its run() needs only the context, not the gesture.
 */
#pragma once
// Ends a zoom gesture.
#include "input/GestureResponse.h"

namespace Receiver {

class ZoomFinishedResponse : public GestureResponse
{
public:
    ZoomFinishedResponse() : GestureResponse("ZoomFinishedResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
