/*
 * Event filter that, once activated, turns Hide and WindowActivate events of the watched object
 * into windowMinimized and windowRestored; before that it just logs the event type. It returns
 * false on both paths, so no event is swallowed.
 */
#include "display/DisplayViewEventListener.h"

#include "core/Log.h"

#include <QEvent>

namespace Receiver {

DisplayViewEventListener::DisplayViewEventListener(QObject* parent)
    : QObject(parent)
{
}

bool DisplayViewEventListener::eventFilter(QObject*, QEvent* event)
{
    if (!m_active) {
        QX_LOG_DEBUG("DisplayViewEventListener::eventFilter - Filter is not active. Event: "
                     << static_cast<int>(event->type()));
        return false;
    }
    if (event->type() == QEvent::Hide)
        Q_EMIT windowMinimized();
    else if (event->type() == QEvent::WindowActivate)
        Q_EMIT windowRestored();
    return false;
}

} // namespace Receiver

#include "moc_DisplayViewEventListener.cpp"
