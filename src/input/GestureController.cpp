#include "input/GestureController.h"

#include <QGestureEvent>

#include <atomic>

namespace Receiver {

namespace {

std::atomic<int> g_scrollX{0};
std::atomic<int> g_scrollY{0};

} // namespace

GestureController::GestureController(std::shared_ptr<InputSystemFacade> facade, QWidget* widget)
    : m_inputSystemFacade(std::move(facade)), m_widget(widget)
{
}

void GestureController::setScrollOffset(int x, int y)
{
    g_scrollX = x;
    g_scrollY = y;
}

Utilities::Pixel::Point GestureController::scrollOffset()
{
    return Utilities::Pixel::Point(g_scrollX, g_scrollY);
}

void GestureController::gestureEvent(QEvent* event, int cursorX, int cursorY)
{
    if (event && event->type() == QEvent::Gesture)
        gestureEvent(static_cast<QGestureEvent*>(event), Utilities::Pixel::Point(cursorX, cursorY));
}

void GestureController::virtualMouse(bool on)
{
    updateVirtualMouseState(on);
}

void GestureController::scrollOffset(int x, int y)
{
    setScrollOffset(x, y);
}

} // namespace Receiver
