/*
 * Hands the end of a zoom to the input system and reports success.
 */
#include "input/ZoomFinishedResponse.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool ZoomFinishedResponse::run(QGesture*, GestureResponseContext& context)
{
    context.inputSystem->endZoom();
    return true;
}

} // namespace Receiver
