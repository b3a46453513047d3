#include "clipboard/AsyncOperationThread.h"

#include "core/Log.h"
#include "core/PeerText.h"

#include <IceUtil/Exception.h>
#include <IceUtil/Time.h>

#include <chrono>
#include <exception>
#include <thread>

namespace KvrClipboard {

AsyncOperationThread::AsyncOperationThread() = default;

AsyncOperationThread::~AsyncOperationThread()
{
    // A worker that never ran leaves its queue here.
    discardAll(m_queue);
}

void AsyncOperationThread::queueOperation(const IAsyncOperationPtr& operation)
{
    if (!operation)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        if (!m_stop.load()) {
            m_queue.push_back(operation);
            m_monitor.notify();
            return;
        }
    }
    operation->discard();
}

void AsyncOperationThread::discardAll(std::deque<IAsyncOperationPtr>& operations)
{
    while (!operations.empty()) {
        IAsyncOperationPtr operation = std::move(operations.front());
        operations.pop_front();
        operation->discard();
        // Released one by one: the last reference on the end may go with one.
        operation.reset();
    }
}

void AsyncOperationThread::requestStop()
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    m_stop.store(true);
    m_monitor.notifyAll();
}

std::size_t AsyncOperationThread::queuedOperations() const
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    return m_queue.size();
}

bool AsyncOperationThread::isCurrentThread()
{
    {
        IceUtil::Mutex::Lock lock(_stateMutex);
        if (!_started)
            return false;
    }
    return getThreadControl() == IceUtil::ThreadControl();
}

void AsyncOperationThread::joinOrHandOver()
{
    {
        IceUtil::Mutex::Lock lock(_stateMutex);
        if (!_started)
            return;
    }
    if (m_collected.exchange(true))
        return;
    IceUtil::ThreadControl worker = getThreadControl();
    if (worker != IceUtil::ThreadControl()) {
        worker.join();
        markJoined(*m_joinState);
        return;
    }
    // On the worker: it ends once the operation it runs returns, and a
    // thread of its own collects it.
    std::shared_ptr<JoinState> state = m_joinState;
    std::thread([worker, state]() mutable {
        worker.join();
        markJoined(*state);
    }).detach();
}

void AsyncOperationThread::markJoined(JoinState& state)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    state.isJoined = true;
    state.joined.notify_all();
}

bool AsyncOperationThread::waitJoined(const IceUtil::Time& timeout)
{
    std::unique_lock<std::mutex> lock(m_joinState->mutex);
    return m_joinState->joined.wait_for(lock, std::chrono::microseconds(timeout.toMicroSeconds()),
                                        [this] { return m_joinState->isJoined; });
}

void AsyncOperationThread::run()
{
    for (;;) {
        IAsyncOperationPtr operation;
        std::deque<IAsyncOperationPtr> dropped;
        bool stopped = false;
        {
            IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
            if (!m_stop.load() && m_queue.empty())
                m_monitor.timedWait(IceUtil::Time::milliSeconds(100));
            if (m_stop.load()) {
                stopped = true;
                // Nothing is queued after this: queueOperation discards
                // what comes once the stop is set.
                dropped.swap(m_queue);
            } else if (!m_queue.empty()) {
                operation = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (stopped) {
            discardAll(dropped);
            return;
        }
        if (!operation)
            continue;
        executeLogged(*operation, "AsyncOperationThread::run()");
        // Released outside the monitor: the last reference on the end may go
        // with it, and the end's destructor stops this worker.
        operation.reset();
    }
}

void AsyncOperationThread::executeLogged(IAsyncOperation& operation, const char* caller)
{
    try {
        operation.execute();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR(caller << ": " << Utilities::PeerText(e.what()));
    } catch (const std::exception& e) {
        QX_LOG_ERROR(caller << ": " << Utilities::PeerText(e.what()));
    } catch (...) {
        QX_LOG_ERROR(caller << ": unknown exception");
    }
}

} // namespace KvrClipboard
