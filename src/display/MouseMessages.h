#pragma once
// Mouse and wheel messages from Qt events: the window names the view, the
// point is in screen coordinates and lParam carries the view position.
#include "platform/WinMessage.h"

class QMouseEvent;
class QWheelEvent;

namespace KvrKeybdMouse {

// A press or double click gives the button's down message, a release its up
// message, a move WM_MOUSEMOVE; (x, y) is the position in the view.
MSG makeMouseMsg(const QMouseEvent* event, HWND window, int x, int y);
// WM_MOUSEWHEEL with the vertical delta, or WM_MOUSEHWHEEL with the negated
// horizontal one (Qt counts to the left, the message to the right).
MSG makeWheelMsg(const QWheelEvent* event, HWND window);
// The point (x, y) of the window in screen coordinates; without a window the
// point itself.
POINT clientToScreen(HWND window, int x, int y);

} // namespace KvrKeybdMouse
