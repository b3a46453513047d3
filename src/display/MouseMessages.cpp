/*
 * Translates Qt mouse and wheel events into Windows message structures. Both builders take the low
 * word of wParam from keyState and put what is special to the event, an X button or a wheel delta,
 * into the high word. Mouse messages hold view coordinates in lParam and get their screen point
 * from clientToScreen, while wheel messages hold screen coordinates in both places.
 */
#include "display/MouseMessages.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace KvrKeybdMouse {

namespace {

uint32_t keyState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool withXButton2)
{
    uint32_t state = 0;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= MK_MBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (buttons & Qt::BackButton)
        state |= MK_XBUTTON1;
    if (withXButton2 && (buttons & Qt::ForwardButton))
        state |= MK_XBUTTON2;
    return state;
}

} // namespace

MSG makeMouseMsg(const QMouseEvent* event, HWND window, int x, int y)
{
    MSG msg;
    msg.hwnd = window;
    msg.lParam = makeLParam(x, y);
    msg.pt = clientToScreen(window, x, y);
    // Qt's buttons() includes the button on its press and no longer on its release, which is also
    // how Windows reports the state.
    WPARAM wParam = keyState(event->modifiers(), event->buttons(), true);
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release) {
        msg.message = WM_MOUSEMOVE;
    } else {
        switch (event->button()) {
        case Qt::LeftButton: msg.message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case Qt::RightButton: msg.message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case Qt::MiddleButton: msg.message = press ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case Qt::BackButton:
            msg.message = press ? WM_XBUTTONDOWN : WM_XBUTTONUP;
            // Both X buttons share one pair of messages, so the high word has to name the button.
            wParam |= WPARAM(XBUTTON1) << 16;
            break;
        case Qt::ForwardButton:
            msg.message = press ? WM_XBUTTONDOWN : WM_XBUTTONUP;
            wParam |= WPARAM(XBUTTON2) << 16;
            break;
        // A button without a message of its own is passed on as a move.
        default: msg.message = WM_MOUSEMOVE; break;
        }
    }
    msg.wParam = wParam;
    return msg;
}

MSG makeWheelMsg(const QWheelEvent* event, HWND window)
{
    MSG msg;
    msg.hwnd = window;
    const QPoint global = event->globalPosition().toPoint();
    msg.pt = {global.x(), global.y()};
    msg.lParam = makeLParam(global.x(), global.y());
    const QPoint angle = event->angleDelta();
    // A diagonal scroll counts as vertical and its horizontal part is dropped.
    const bool horizontal = angle.x() != 0 && angle.y() == 0;
    const int delta = horizontal ? -angle.x() : angle.y();
    msg.message = horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
    // The casts keep a negative delta within 16 bits: -120 becomes 0xFF88 in the high word, with
    // no sign bits spilling further up.
    msg.wParam = keyState(event->modifiers(), event->buttons(), false) |
                 (WPARAM(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16);
    return msg;
}

POINT clientToScreen(HWND window, int x, int y)
{
    QPoint point(x, y);
    // The handle is a QWidget pointer here, so a native window handle must not be passed.
    if (window)
        point = static_cast<QWidget*>(window)->mapToGlobal(point);
    return {point.x(), point.y()};
}

} // namespace KvrKeybdMouse
