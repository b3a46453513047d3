/*
 * Turns Qt mouse and wheel events into Windows-style messages for the facade and accepts them
 * whatever it answers, so Qt does not pass them on to a parent widget.
 */
#include "input/MouseInputAccepted.h"

#include "app/PropertyAccessors.h"
#include "display/MouseMessages.h"
#include "input/InputSystemFacade.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace Receiver {

// The property is read once, so a later change affects only controllers created afterwards.
MouseInputAccepted::MouseInputAccepted(std::shared_ptr<InputSystemFacade> facade)
    : MouseController(std::move(facade)),
      m_reparentWorkaround(getBoolProperty("Compatibility.IsReparentWorkaroundEnabled"))
{
}

bool MouseInputAccepted::winEvent(MSG* message, intptr_t* result)
{
    if (!m_reparentWorkaround || !message || message->message != WM_SETCURSOR)
        return false;
    if (result)
        *result = 0;
    return true;
}

void MouseInputAccepted::mouseEvent(QMouseEvent* event, HWND window)
{
    const QPoint remote = facade()->mapToRemote(event->position().toPoint());
    facade()->handleMsg(KvrKeybdMouse::makeMouseMsg(event, window, remote.x(), remote.y()));
    event->accept();
}

void MouseInputAccepted::wheelEvent(QWheelEvent* event, HWND window)
{
    // Unlike in mouseEvent, no remote position is worked out here; the message is built from the
    // event and window alone.
    facade()->handleMsg(KvrKeybdMouse::makeWheelMsg(event, window));
    event->accept();
}

void MouseInputAccepted::syncMouse(int x, int y)
{
    facade()->syncMouse(x, y);
}

} // namespace Receiver
