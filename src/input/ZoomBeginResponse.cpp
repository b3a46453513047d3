/*
 * Hands the start of a zoom to the input system and reports success.
 */
#include "input/ZoomBeginResponse.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool ZoomBeginResponse::run(QGesture*, GestureResponseContext& context)
{
    context.inputSystem->beginZoom();
    return true;
}

} // namespace Receiver
