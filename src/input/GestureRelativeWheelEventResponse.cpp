/*
 * Scales the vertical movement of a gesture into one wheel message for the input system.
 */
#include "input/GestureRelativeWheelEventResponse.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool GestureRelativeWheelEventResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    // The cast truncates toward zero: a displacement of 12.7 gives -12 steps, and a factor of -5
    // then gives a delta of 60.
    const int16_t steps = static_cast<int16_t>(static_cast<int>(-displacement(gesture).y()));
    const QPoint point = remoteHotSpot(gesture, context);
    if (steps == 0)
        return false;
    const int16_t delta = static_cast<int16_t>(firstWheelFactor() * steps);
    return context.inputSystem->handleMsg(wheelMessage(delta, point, context));
}

} // namespace Receiver
