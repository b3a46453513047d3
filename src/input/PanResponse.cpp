/*
 * Negates the displacement before panning: a displacement of (10, -4) pans by (-10, 4), and the
 * run always succeeds.
 */
#include "input/PanResponse.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool PanResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    const QPointF d = displacement(gesture);
    context.inputSystem->pan(-d.x(), -d.y());
    return true;
}

} // namespace Receiver
