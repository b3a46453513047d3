/*
 * Asks the context's controller to make the switch, whatever the gesture; with no controller it
 * logs and returns false.
 */
#include "input/ToggleVirtualMouseResponse.h"

#include "core/Log.h"
#include "input/IGestureResponseOwner.h"

namespace Receiver {

bool ToggleVirtualMouseResponse::run(QGesture*, GestureResponseContext& context)
{
    if (!context.controller) {
        QX_LOG_ERROR("ToggleVirtualMouseResponse::execute: no gesture state");
        return false;
    }
    context.controller->changeVirtualMouseState();
    return true;
}

} // namespace Receiver
