#pragma once
// The worker thread of one clipboard end: executes the end's queued
// operations one at a time, oldest first. It waits only while its queue is
// empty, at most 100 ms at a time, so a stop request is seen within that
// bound. An exception that leaves an operation is logged at ERROR level and
// the worker goes on with the next one. Operations that never run (queued
// when the worker stops, or after) are discarded: each is told so once.
//
//   AsyncOperationThreadPtr worker = new AsyncOperationThread();
//   worker->start();
//   worker->queueOperation(operation);
//   ...
//   worker->requestStop();
//   worker->joinOrHandOver();
#include "clipboard/IAsyncOperation.h"

#include <IceUtil/Monitor.h>
#include <IceUtil/Mutex.h>
#include <IceUtil/Thread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace KvrClipboard {

class AsyncOperationThread : public IceUtil::Thread
{
public:
    AsyncOperationThread();
    ~AsyncOperationThread() override;

    // Appends the operation and wakes the worker; never runs it here. A null
    // operation raises IceUtil::NullHandleException. Once a stop has been
    // asked for, the operation is discarded here instead.
    void queueOperation(const IAsyncOperationPtr& operation);
    // The worker ends at its next check; operations still queued never run:
    // the worker discards them on its way out.
    void requestStop();
    bool isStopRequested() const { return m_stop.load(); }
    // Whether the caller runs on the worker (inside one of its operations).
    bool isCurrentThread();
    // Waits for the worker to end; later calls return at once. Called on the worker itself (the end's
    // last reference released by one of its own operations), it hands the
    // wait to a thread of its own and returns at once.
    void joinOrHandOver();
    // Waits until the worker has been joined (by joinOrHandOver or the thread
    // it handed the wait to), at most timeout; true once it has.
    bool waitJoined(const IceUtil::Time& timeout);
    // Operations queued and not yet taken by the worker.
    std::size_t queuedOperations() const;
    // Runs one operation; whatever it throws is logged under the caller's
    // name and goes no further.
    static void executeLogged(IAsyncOperation& operation, const char* caller);

    void run() override;

private:
    // Shared with the thread that collects a worker which ended itself, so
    // the one that is left last frees it.
    struct JoinState
    {
        std::mutex mutex;
        std::condition_variable joined;
        bool isJoined = false;
    };
    static void markJoined(JoinState& state);
    // Discards the operations, in order, without the monitor held.
    static void discardAll(std::deque<IAsyncOperationPtr>& operations);

    IceUtil::Monitor<IceUtil::Mutex> m_monitor;
    std::deque<IAsyncOperationPtr> m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_collected{false};
    const std::shared_ptr<JoinState> m_joinState = std::make_shared<JoinState>();
};

typedef IceUtil::Handle<AsyncOperationThread> AsyncOperationThreadPtr;

} // namespace KvrClipboard
