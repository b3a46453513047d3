/*
 * Queues work under a mutex and runs it with the mutex free, front to back, until the queue is
 * empty.
 */
#include "clipboard/ClipboardPullDelivery.h"

#include "clipboard/AsyncOperationThread.h"

#include <utility>

namespace KvrClipboard {

void ClipboardPullDelivery::keep(const IAsyncOperationPtr& operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.push_back(operation);
}

void ClipboardPullDelivery::runKept()
{
    for (;;) {
        IAsyncOperationPtr operation;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_kept.empty())
                return;
            operation = std::move(m_kept.front());
            m_kept.pop_front();
        }
        // The lock is released by now, so the operation may itself call keep; the loop then runs
        // that piece too.
        AsyncOperationThread::executeLogged(*operation, "ClipboardPullDelivery::runKept()");
    }
}

} // namespace KvrClipboard
