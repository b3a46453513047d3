#include "input/GestureInputMappingMode.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

bool GestureInputMappingMode::touchEvent(QEvent*, const Utilities::Pixel::Point&)
{
    return false;
}

bool GestureInputMappingMode::gestureEvent(QGestureEvent*, const Utilities::Pixel::Point&)
{
    return false;
}

void GestureInputMappingMode::updateVirtualMouseState(bool on)
{
    QX_LOG_DEBUG("GestureInputMappingMode::updateVirtualMouseState");
    if (on)
        facade()->enableVirtualMouse();
}

void GestureInputMappingMode::loadGestures()
{
    QX_LOG_DEBUG("GestureInputMappingMode::loadGestures");
}

} // namespace Receiver
