/*
 * Commands pass from enqueue through the queue to run, which executes them outside the lock, so
 * enqueue, stop and isBusy do not wait for a running command. m_mutex guards the queue and both
 * flags; m_changed wakes run when a command arrives or a stop is requested.
 */
#include "core/CommandThread.h"

#include "core/Log.h"

#include <exception>
#include <utility>

namespace Utilities {

CommandThread::CommandThread() = default;

CommandThread::~CommandThread()
{
    // Joins here, not in the base destructor, because run uses members that are destroyed before
    // the base class.
    try {
        stop();
        join();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CommandThread::~CommandThread: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CommandThread::~CommandThread: unknown exception");
    }
    // Declared outside the locked block so that the dropped commands are destroyed after the mutex
    // is released.
    std::deque<std::shared_ptr<ICommand>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_queue);
    }
}

void CommandThread::enqueue(const std::shared_ptr<ICommand>& command)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(command);
    }
    m_changed.notify_all();
}

void CommandThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_changed.notify_all();
}

bool CommandThread::isBusy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

void CommandThread::run()
{
    for (;;) {
        std::shared_ptr<ICommand> command;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopRequested || !m_queue.empty(); });
            if (m_stopRequested) {
                return;
            }
            command = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the pop, so isBusy cannot miss a command that has left
            // the queue.
            m_busy = true;
        }
        try {
            command->execute();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("CommandThread::run: " << e.what());
        } catch (...) {
            QX_LOG_ERROR("CommandThread::run: unknown exception");
        }
        // Lets go of the command while m_busy is still set, so a destructor run here counts as
        // busy time.
        command.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
    }
}

} // namespace Utilities
