#pragma once
// The answers of a pull as they reach the remote clipboard end on its own
// worker: the pull holds the worker until it ends, so the work for each
// answer is kept here instead of queued behind the pull, and the pull runs
// it right after handing the answer over, outside the session's lock. Each
// answer thus reaches the local side before the next is fetched, and no more
// than one piece is kept at a time.
#include "clipboard/IAsyncOperation.h"

#include <deque>
#include <mutex>

namespace KvrClipboard {

class ClipboardPullDelivery
{
public:
    void keep(const IAsyncOperationPtr& operation);
    // Runs what was kept, oldest first; an exception of one is logged and
    // the rest still run.
    void runKept();

private:
    std::mutex m_mutex;
    std::deque<IAsyncOperationPtr> m_kept;
};

} // namespace KvrClipboard
