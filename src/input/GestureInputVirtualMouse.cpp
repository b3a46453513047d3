#include "input/GestureInputVirtualMouse.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

bool GestureInputVirtualMouse::touchEvent(QEvent*, const Utilities::Pixel::Point&)
{
    return false;
}

bool GestureInputVirtualMouse::gestureEvent(QGestureEvent*, const Utilities::Pixel::Point&)
{
    return false;
}

void GestureInputVirtualMouse::updateVirtualMouseState(bool on)
{
    QX_LOG_DEBUG("GestureInputVirtualMouse::updateVirtualMouseState: " << (on ? 1 : 0));
    if (!on)
        facade()->disableVirtualMouse();
}

} // namespace Receiver
