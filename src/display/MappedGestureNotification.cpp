#include "display/MappedGestureNotification.h"

namespace Receiver {

MappedGestureNotification::MappedGestureNotification(QWidget* window)
    : QWidget(window)
{
    hide();
}

void MappedGestureNotification::hideNotification()
{
    hide();
}

void MappedGestureNotification::reposition()
{
    move(0, 0);
}

void MappedGestureNotification::refresh()
{
    update();
}

void MappedGestureNotification::reset()
{
    m_lastGesture = -1;
    m_sticky.clear();
    hide();
}

void MappedGestureNotification::showGestureNotification(int id)
{
    m_lastGesture = id;
}

void MappedGestureNotification::addStickyNotification(int id)
{
    if (!m_sticky.contains(id))
        m_sticky.append(id);
}

void MappedGestureNotification::removeStickyNotification(int id)
{
    m_sticky.removeAll(id);
}

void MappedGestureNotification::handleWindowEvent(QEvent*) {}

} // namespace Receiver
