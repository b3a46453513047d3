/*
 * Turns an asynchronous Ice call into one that its caller waits for and that another thread can
 * break off. through() hands out an object with two hooks: watch(), which records the call's
 * connection, and wait(), which begins the call, lists it in m_inFlight and blocks in waitFor().
 * m_mutex guards the flags, the deadline and both lists, and is not held while a call is begun,
 * cancelled or waited for. Each call also has its own Completion with a separate mutex, shared
 * with the thread on which Ice completes it.
 */
#include "ui/directory/DirectoryCalls.h"

#include "app/IceExceptionText.h"
#include "app/InterruptCuts.h"
#include "core/Log.h"

#include <IceUtil/Shared.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>

namespace Receiver {

// What a call's completion tells its waiter; shared with the completion
// call-back, which may come after the waiter has given up.
struct DirectoryCalls::Completion
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    // The GUI thread's local event loop while it waits; set and cleared
    // under the mutex, so that a completion posts to it only while it exists.
    QEventLoop* loop = nullptr;
};

namespace {

// The Ice side of a completion: tells the waiter, on whatever thread Ice
// completes the call.
class CompletionCallback : public IceUtil::Shared
{
public:
    explicit CompletionCallback(std::function<void()> notify) : m_notify(std::move(notify)) {}

    template <class C> static Ice::CallbackPtr make(const std::shared_ptr<C>& completion)
    {
        IceUtil::Handle<CompletionCallback> callback(new CompletionCallback([completion] {
            std::lock_guard<std::mutex> lock(completion->mutex);
            completion->done = true;
            completion->condition.notify_all();
            // The quit is queued because this may run on Ice's thread; the loop's own thread
            // handles it, even when it was posted before exec() started.
            if (completion->loop)
                QMetaObject::invokeMethod(completion->loop, "quit", Qt::QueuedConnection);
        }));
        return Ice::newCallback(callback, &CompletionCallback::completed);
    }

    void completed(const Ice::AsyncResultPtr&) { m_notify(); }

private:
    std::function<void()> m_notify;
};

bool isGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

// m_interruptCut is the last member declared, so the mutex and the lists exist before a signal can
// call cut().
DirectoryCalls::DirectoryCalls() : m_interruptCut(InterruptCuts::add([this] { cut(); })) {}

DirectoryCalls::~DirectoryCalls()
{
    InterruptCuts::remove(m_interruptCut);
}

SenderCallCut DirectoryCalls::through()
{
    return SenderCallCut([this](const Ice::ConnectionPtr& connection) { watch(connection); },
                         [this](const SenderCallCut::Begin& begin) { return wait(begin); });
}

void DirectoryCalls::cut()
{
    std::vector<Ice::AsyncResultPtr> calls;
    std::vector<Ice::ConnectionPtr> connections;
    {
        // Setting the flag and copying the lists under one lock leaves no gap: a call listed
        // before is cancelled below, and one not yet listed finds m_cut set in wait().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cut = true;
        calls = m_inFlight;
        connections = m_connections;
    }
    for (const Ice::AsyncResultPtr& call : calls)
        call->cancel();
    for (const Ice::ConnectionPtr& connection : connections) {
        try {
            connection->close(Ice::ConnectionCloseForcefully);
        } catch (const Ice::Exception& e) {
            QX_LOG_DEBUG("DirectoryCalls::cut: closing a directory connection: " << Utilities::iceExceptionText(e));
        }
    }
}

void DirectoryCalls::openForExit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_openedForExit)
        return;
    m_openedForExit = true;
    m_cut = false;
}

void DirectoryCalls::forgetConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.clear();
}

void DirectoryCalls::setDeadline(std::chrono::steady_clock::time_point deadline)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasDeadline = true;
    m_deadline = deadline;
}

void DirectoryCalls::clearDeadline()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasDeadline = false;
}

void DirectoryCalls::watch(const Ice::ConnectionPtr& connection)
{
    if (!connection)
        return;
    bool cutAlready = false;
    {
        // A connection is listed once, however many calls use it. A cut that came before it was
        // listed missed it, so it is closed below.
        std::lock_guard<std::mutex> lock(m_mutex);
        cutAlready = m_cut;
        if (!cutAlready && std::find(m_connections.begin(), m_connections.end(), connection) == m_connections.end())
            m_connections.push_back(connection);
    }
    if (cutAlready) {
        try {
            connection->close(Ice::ConnectionCloseForcefully);
        } catch (const Ice::Exception&) {
        }
        throw Ice::InvocationCanceledException(__FILE__, __LINE__);
    }
}

Ice::AsyncResultPtr DirectoryCalls::wait(const SenderCallCut::Begin& begin)
{
    bool hasDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    {
        // The deadline is copied here, so a later setDeadline() or clearDeadline() does not change
        // a wait already begun.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cut)
            throw Ice::InvocationCanceledException(__FILE__, __LINE__);
        hasDeadline = m_hasDeadline;
        deadline = m_deadline;
    }
    if (hasDeadline && std::chrono::steady_clock::now() >= deadline)
        throw Ice::InvocationTimeoutException(__FILE__, __LINE__);
    const auto completion = std::make_shared<Completion>();
    const Ice::AsyncResultPtr call = begin(CompletionCallback::make(completion));
    bool cutMeanwhile = false;
    {
        // cut() may have run after the first check and before the call was listed, and then did
        // not cancel it; this second check does.
        std::lock_guard<std::mutex> lock(m_mutex);
        cutMeanwhile = m_cut;
        if (!cutMeanwhile)
            m_inFlight.push_back(call);
    }
    if (cutMeanwhile)
        call->cancel();
    // A call cancelled by cut() still completes, so it is returned and the cancellation comes out
    // of its end_ function. False means that the deadline passed or the loop was ended from
    // outside; the clock tells the two apart below.
    const bool completed = waitFor(*completion, hasDeadline, deadline);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), call), m_inFlight.end());
    }
    if (completed)
        return call;
    call->cancel();
    if (hasDeadline && std::chrono::steady_clock::now() >= deadline)
        throw Ice::InvocationTimeoutException(__FILE__, __LINE__);
    throw Ice::InvocationCanceledException(__FILE__, __LINE__);
}

bool DirectoryCalls::waitFor(Completion& completion, bool hasDeadline, std::chrono::steady_clock::time_point deadline)
{
    if (!isGuiThread()) {
        std::unique_lock<std::mutex> lock(completion.mutex);
        if (hasDeadline)
            return completion.condition.wait_until(lock, deadline, [&] { return completion.done; });
        completion.condition.wait(lock, [&] { return completion.done; });
        return true;
    }
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(completion.mutex);
        // A call that completed before this point posted no quit, since loop was still null;
        // without this check exec() would wait for one that never comes.
        if (completion.done)
            return true;
        completion.loop = &loop;
    }
    QTimer deadlineTimer;
    if (hasDeadline) {
        // Not before the deadline (a coarse timer may fire early, and whole
        // milliseconds round down): the calls after this one see it passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        deadlineTimer.setTimerType(Qt::PreciseTimer);
        deadlineTimer.setSingleShot(true);
        QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // With 1.4 ms left the count is 2; a deadline already passed gives at most 0, and the
        // timer then ends the loop at once.
        deadlineTimer.start(static_cast<int>(std::max<long long>(0, left.count())));
    }
    // The loop ends at the completion, at the deadline, or when the
    // application's event loops are told to end (a termination signal, or
    // the end of the program): the last two give the call up.
    loop.exec();
    // Cleared under the mutex before loop is destroyed, so a late completion cannot post to a dead
    // object.
    std::lock_guard<std::mutex> lock(completion.mutex);
    completion.loop = nullptr;
    return completion.done;
}

} // namespace Receiver
