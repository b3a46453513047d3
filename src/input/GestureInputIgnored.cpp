/*
 * Turns down touch and gesture events by returning false, clears a gesture event's accept flag,
 * and drops virtual-mouse changes.
 */
#include "input/GestureInputIgnored.h"

#include <QGestureEvent>

namespace Receiver {

bool GestureInputIgnored::touchEvent(QEvent*, const Utilities::Pixel::Point&)
{
    return false;
}

bool GestureInputIgnored::gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point&)
{
    if (event)
        event->ignore();
    return false;
}

void GestureInputIgnored::updateVirtualMouseState(bool) {}

} // namespace Receiver
