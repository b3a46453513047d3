/*
 * Maps the gesture's hot spot once, so every message carries the same point; with no messages the
 * run succeeds.
 */
#include "input/MouseEventResponse.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool MouseEventResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    const QPoint point = remoteHotSpot(gesture, context);
    for (uint32_t message : messages()) {
        if (!context.inputSystem->handleMsg(mouseMessage(message, point, context)))
            return false;
    }
    return true;
}

} // namespace Receiver
