/*
 * Turns a gesture's displacement into virtual mouse messages. Movement is scaled into two running
 * remainders, moveBy() turns these into cursor coordinates, and the context carries cursor and
 * button state on to later calls.
 */
#include "input/CursorRelativeMouseEventResponse.h"

#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "display/ZoomCalculator.h"
#include "input/InputSystemFacade.h"

#include <cmath>

namespace Receiver {

namespace {

// The remainder's whole pixels added to the coordinate (half away from
// zero), the remainder then dropped; a remainder below one pixel is kept.
int moveBy(double& remainder, int coordinate)
{
    // Two moves of 0.6 show the effect: the first is kept, the second makes 1.2, which moves the
    // cursor by 1 and discards 0.2.
    if (std::fabs(remainder) < 1.0)
        return coordinate;
    const int moved = static_cast<int>(std::round(remainder)) + coordinate;
    remainder = 0;
    return moved;
}

} // namespace

CursorRelativeMouseEventResponse::CursorRelativeMouseEventResponse()
    : GestureResponse("CursorRelativeMouseEventResponse")
{
}

CursorRelativeMouseEventResponse::~CursorRelativeMouseEventResponse() = default;

bool CursorRelativeMouseEventResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    const QPointF d = displacement(gesture);
    if (!m_zoomCalculator) {
        const int sessionId = context.inputSystem->getSessionId();
        m_zoomCalculator = Zindra::ZindraRegistry::instance()->getById<ZoomCalculator>(sessionId);
        if (!m_zoomCalculator)
            throw Zindra::RegistryNotFoundException("no zoom calculator of session " +
                                                    std::to_string(sessionId));
    }
    const double zoom = m_zoomCalculator->scale();
    // At a zoom of 2, a displacement of 10 adds 5 remote pixels.
    m_remainderX += d.x() / zoom;
    m_remainderY += d.y() / zoom;
    int x = moveBy(m_remainderX, context.cursorPosition.x);
    int y = moveBy(m_remainderY, context.cursorPosition.y);
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;

    bool accepted = true;
    for (uint32_t message : messages()) {
        // The message is built before the button state changes, so a left button down is made from
        // the state without its flag.
        if (accepted)
            accepted = context.inputSystem->handleMsg(mouseMessage(message, QPoint(x, y), context));
        if (message == WM_LBUTTONDOWN)
            context.buttonState |= MK_LBUTTON;
        else if (message == WM_LBUTTONUP)
            context.buttonState &= ~uint32_t(MK_LBUTTON);
    }
    // The new position is kept even when a message was refused.
    context.cursorPosition = Utilities::Pixel::Point(x, y);
    return accepted;
}

} // namespace Receiver
