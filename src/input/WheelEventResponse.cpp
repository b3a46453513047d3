/*
 * Sends one wheel message at the gesture's remote hot spot and returns handleMsg()'s answer as its
 * own.
 */
#include "input/WheelEventResponse.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool WheelEventResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    const QPoint point = remoteHotSpot(gesture, context);
    return context.inputSystem->handleMsg(wheelMessage(firstWheelFactor(), point, context));
}

} // namespace Receiver
