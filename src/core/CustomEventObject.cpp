#include "core/CustomEventObject.h"

#include "core/CustomEventInvoker.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <exception>

namespace Utilities {
namespace {

// Longest pause between two looks at the switch while waiting.
constexpr std::chrono::milliseconds kWaitRound{80};

std::atomic<bool> g_shutdownStarted{false};
std::atomic<QCoreApplication*> g_hookedApplication{nullptr};

// Sets the switch when the application's event loop ends or the application
// object goes away; once per application object.
void hookApplication(QCoreApplication* app)
{
    if (g_hookedApplication.load() == app || g_hookedApplication.exchange(app) == app)
        return;
    QObject::connect(app, &QCoreApplication::aboutToQuit,
                     [] { CustomEventObject::setShutdownStarted(true); });
    QObject::connect(app, &QObject::destroyed, [] { CustomEventObject::setShutdownStarted(true); });
}

} // namespace

CustomEventObject::CustomEventObject() : QObject(nullptr) {}

CustomEventObject::~CustomEventObject()
{
    // Pairs with the last dropReference(): whatever either side did before
    // letting go happens before the object is destroyed, also when the
    // deletion runs on another thread.
    (void)m_references.load(std::memory_order_acquire);
}

void CustomEventObject::setShutdownStarted(bool started)
{
    g_shutdownStarted.store(started);
}

bool CustomEventObject::isShutdownStarted()
{
    return g_shutdownStarted.load();
}

void CustomEventObject::post(QEvent* event)
{
    QCoreApplication* app = QCoreApplication::instance();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::Created) {
            QX_LOG_WARN("CustomEventObject::post: the object was handed over already");
            delete event;
            return;
        }
        // Nothing would ever deliver the event: no application, or its event
        // loop is ending. The GUI thread itself still runs the work at once.
        if (!app || (isShutdownStarted() && !isMainThread())) {
            m_state = State::Abandoned;
            delete event;
            return;
        }
        m_state = State::Pending;
    }
    hookApplication(app);
    m_references.fetch_add(1, std::memory_order_relaxed);
    m_guiReferenceHeld.store(true);
    CustomEventInvoker::invoke(this, event);
}

bool CustomEventObject::waitForDone()
{
    return waitForDoneUnless(std::function<bool()>());
}

bool CustomEventObject::waitForDoneUnless(const std::function<bool()>& giveUp)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (isMainThread()) {
        // The GUI thread never blocks on its own event loop.
        if (m_state == State::Created || m_state == State::Pending)
            m_state = State::Abandoned;
        return m_state == State::Done;
    }
    for (;;) {
        if (m_state == State::Done)
            return true;
        if (m_state == State::Abandoned)
            return false;
        if (m_state != State::Running && (isShutdownStarted() || (giveUp && giveUp()))) {
            m_state = State::Abandoned;
            return false;
        }
        m_doneChanged.wait_for(lock, kWaitRound);
    }
}

bool CustomEventObject::isDone() const
{
    return m_done.load(std::memory_order_acquire);
}

void CustomEventObject::release()
{
    {
        // A waiter that lets go without waiting gives up the work as well.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == State::Created || m_state == State::Pending)
            m_state = State::Abandoned;
    }
    dropReference();
}

void CustomEventObject::runWork()
{
    try {
        run();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CustomEventObject::customEvent: work failed: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CustomEventObject::customEvent: work failed with an unknown exception");
    }
}

void CustomEventObject::customEvent(QEvent* /*event*/)
{
    bool runIt = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == State::Created || m_state == State::Pending) {
            m_state = State::Running;
            runIt = true;
        }
    }
    if (runIt) {
        runWork();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = State::Done;
            m_done.store(true, std::memory_order_release);
        }
        m_doneChanged.notify_all();
    }
    if (m_guiReferenceHeld.exchange(false))
        dropReference();
}

void CustomEventObject::dropReference()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Last reference. An object that never left the calling thread (other than
    // the GUI thread, which may be inside a delivery to it) can go at once;
    // otherwise its own thread's event loop deletes it after any delivery.
    if (thread() == QThread::currentThread() && !isMainThread())
        delete this;
    else
        deleteLater();
}

} // namespace Utilities

#include "moc_CustomEventObject.cpp"
