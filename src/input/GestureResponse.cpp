/*
 * Runs a response behind a guard for missing context and exceptions, and supplies the helpers its
 * derived part builds on. Gesture points go from screen to view to remote coordinates, and the
 * message builders then pack such a point, or a key, into a Windows message.
 */
#include "input/GestureResponse.h"

#include "core/Log.h"
#include "display/MouseMessages.h"
#include "input/InputSystemFacade.h"

#include <QGesture>
#include <QVariant>
#include <QWidget>

#include <exception>

namespace Receiver {

GestureResponse::GestureResponse(const char* name) : m_name(name) {}

bool GestureResponse::execute(QGesture* gesture, GestureResponseContext* context)
{
    // Checked before run because the helpers, such as remoteHotSpot, dereference the input system
    // without a test of their own.
    if (!context || !context->inputSystem) {
        QX_LOG_ERROR(m_name << "::execute: no input system");
        return false;
    }
    try {
        return run(gesture, *context);
    } catch (const std::exception& e) {
        QX_LOG_ERROR(m_name << "::execute: " << e.what());
    } catch (...) {
        QX_LOG_ERROR(m_name << "::execute: unknown exception");
    }
    return false;
}

QPointF GestureResponse::displacement(const QGesture* gesture)
{
    // A missing property yields an invalid QVariant, which toPointF turns into (0, 0).
    return gesture ? gesture->property("displacement").toPointF() : QPointF();
}

QPoint GestureResponse::viewPoint(const QPointF& screenPoint, const GestureResponseContext& context)
{
    const QPointF local = context.view ? context.view->mapFromGlobal(screenPoint) : screenPoint;
    return QPoint(static_cast<int>(local.x()), static_cast<int>(local.y()));
}

QPoint GestureResponse::remoteHotSpot(const QGesture* gesture, const GestureResponseContext& context)
{
    // Without a hot spot the screen origin is used, and it still goes through both mappings.
    const QPointF hotSpot = gesture && gesture->hasHotSpot() ? gesture->hotSpot() : QPointF();
    return context.inputSystem->mapToRemote(viewPoint(hotSpot, context));
}

MSG GestureResponse::mouseMessage(uint32_t message, const QPoint& point,
                                  const GestureResponseContext& context)
{
    MSG msg;
    msg.hwnd = context.windowHandle;
    msg.message = message;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        msg.wParam = MK_LBUTTON;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        msg.wParam = MK_RBUTTON;
        break;
    // Moves and middle-button messages land here.
    default:
        msg.wParam = context.buttonState;
        break;
    }
    msg.lParam = makeLParam(point.x(), point.y());
    msg.pt = KvrKeybdMouse::clientToScreen(context.windowHandle, point.x(), point.y());
    return msg;
}

MSG GestureResponse::wheelMessage(int16_t delta, const QPoint& point, const GestureResponseContext& context)
{
    MSG msg;
    msg.hwnd = context.windowHandle;
    msg.message = WM_MOUSEWHEEL;
    // The wheel delta sits in the high word and the key flags in the low word. The cast to 16 bits
    // unsigned stops a negative delta from spreading sign bits above its word: -120 becomes
    // 0xFF88.
    msg.wParam = (WPARAM(static_cast<uint16_t>(delta)) << 16) | (context.buttonState & 0xFFFF);
    msg.lParam = makeLParam(point.x(), point.y());
    msg.pt = {point.x(), point.y()};
    return msg;
}

MSG GestureResponse::keyMessage(uint32_t message, uint32_t key, const GestureResponseContext& context)
{
    MSG msg;
    msg.hwnd = context.windowHandle;
    msg.message = message;
    msg.wParam = key;
    // Both values carry a repeat count of 1. A release also sets bits 30 and 31, which mark the
    // key as previously down and now going up.
    msg.lParam = message == WM_KEYUP ? LPARAM(0xC0000001) : LPARAM(1);
    return msg;
}

} // namespace Receiver
