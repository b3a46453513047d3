/*
 * Ignores events so that Qt may offer them to the parent widget, consumes no native message, and
 * does nothing on syncMouse.
 */
#include "input/MouseInputIgnored.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace Receiver {

bool MouseInputIgnored::winEvent(MSG*, intptr_t*)
{
    return false;
}

void MouseInputIgnored::mouseEvent(QMouseEvent* event, HWND)
{
    event->ignore();
}

void MouseInputIgnored::wheelEvent(QWheelEvent* event, HWND)
{
    event->ignore();
}

void MouseInputIgnored::syncMouse(int, int)
{
}

} // namespace Receiver
