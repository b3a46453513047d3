/*
 * Hands work and event to a dispatcher object, then blocks until the work has run or been refused.
 */
#include "automation/dispatchToGuiThread.h"

#include "core/Log.h"

#include <QEvent>

#include <memory>

bool dispatchToGuiThread(const CoQxreceiverThreadDispatcherObject::Work& work, QEvent* event)
{
    // Frees the event if create() throws; post() takes it over afterwards.
    std::unique_ptr<QEvent> owned(event);
    if (!owned) {
        QX_LOG_ERROR("dispatchToGuiThread: no event");
        return false;
    }
    auto dispatcher = Utilities::CustomEventObject::create<CoQxreceiverThreadDispatcherObject>(work);
    dispatcher->post(owned.release());
    if (dispatcher->waitForDone())
        return true;
    QX_LOG_DEBUG("dispatchToGuiThread: the receiver is shutting down; the work did not run");
    return false;
}
