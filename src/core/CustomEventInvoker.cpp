/*
 * Delivers an event directly or through the receiver's event queue, depending on the calling
 * thread and the thread the receiver lives on. Also keeps the recorded GUI thread id that this
 * choice rests on, and the counter behind the custom event type numbers.
 */
#include "core/CustomEventInvoker.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <thread>

namespace Utilities {
namespace {

std::atomic<unsigned> g_eventTypeCounter{0};
std::atomic<bool> g_mainThreadRecorded{false};
std::thread::id g_mainThreadId;

} // namespace

unsigned allocateCustomEventType()
{
    return g_eventTypeCounter.fetch_add(1);
}

void initMainThreadId()
{
    g_mainThreadId = std::this_thread::get_id();
    // Stored after the id with release order, so a thread that reads true with acquire order also
    // sees the id.
    g_mainThreadRecorded.store(true, std::memory_order_release);
}

bool isMainThread()
{
    if (g_mainThreadRecorded.load(std::memory_order_acquire))
        return std::this_thread::get_id() == g_mainThreadId;
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void CustomEventInvoker::invoke(QObject* receiver, QEvent* event)
{
    if (!receiver) {
        delete event;
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    QThread* guiThread = app ? app->thread() : nullptr;
    if (guiThread && receiver->thread() != guiThread) {
        // Qt lets an object be pushed to another thread only from its own thread, or from any when
        // it has none.
        if (receiver->thread() == QThread::currentThread() || receiver->thread() == nullptr) {
            receiver->moveToThread(guiThread);
        } else {
            QX_LOG_WARN("CustomEventInvoker::invoke: receiver lives on another thread; event goes there");
        }
    }
    if (isMainThread() && (!guiThread || receiver->thread() == guiThread)) {
        QCoreApplication::sendEvent(receiver, event);
        // sendEvent leaves the event with the caller, whereas postEvent below takes it over.
        delete event;
        return;
    }
    QCoreApplication::postEvent(receiver, event);
}

} // namespace Utilities
