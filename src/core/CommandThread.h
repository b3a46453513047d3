#pragma once
// A thread that executes queued commands one at a time, in the order they were
// queued. Any thread may queue; the caller returns at once. A command that
// throws is logged and the next one runs. Commands still queued when the thread
// stops are dropped unexecuted.
#include "core/CThread.h"
#include "core/ICommand.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace Utilities {

class CommandThread : public CThread
{
public:
    CommandThread();
    // Stops the thread and waits for it to end unless it was joined already;
    // the command being executed completes, queued ones are dropped.
    ~CommandThread() override;

    void enqueue(const std::shared_ptr<ICommand>& command);
    // Asks the thread to end after the current command; does not wait.
    void stop();
    // True while a command executes. Once stop() was called no further
    // command starts, so false after stop() means the thread ends at once.
    bool isBusy() const;

protected:
    void run() override;

private:
    std::deque<std::shared_ptr<ICommand>> m_queue;
    bool m_stopRequested = false;
    bool m_busy = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace Utilities
