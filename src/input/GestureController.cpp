#include "input/GestureController.h"

#include <QGestureEvent>
#include <QPoint>
#include <QVariant>
#include <QWidget>

namespace Receiver {

namespace {

// Kept on the view, so that all gesture controllers of one view share it and
// those of other views do not see it.
constexpr const char* gestureScrollOffsetProperty = "gestureScrollOffset";

} // namespace

GestureController::GestureController(std::shared_ptr<InputSystemFacade> facade, QWidget* widget)
    : m_inputSystemFacade(std::move(facade)), m_widget(widget)
{
}

void GestureController::setScrollOffset(int x, int y)
{
    m_scrollOffset = Utilities::Pixel::Point(x, y);
    if (m_widget)
        m_widget->setProperty(gestureScrollOffsetProperty, QPoint(x, y));
}

Utilities::Pixel::Point GestureController::scrollOffset() const
{
    if (m_widget) {
        const QVariant offset = m_widget->property(gestureScrollOffsetProperty);
        if (offset.isValid())
            return Utilities::Pixel::Point(offset.toPoint().x(), offset.toPoint().y());
    }
    return m_scrollOffset;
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
