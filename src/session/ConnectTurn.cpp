/*
 * A flag under a mutex is the turn: take() sleeps until the flag is clear or its cancel is set,
 * and give() and wakeWaiters() wake all sleepers to test again.
 */
#include "session/ConnectTurn.h"

#include "session/SenderCallWatch.h"

namespace Receiver {

ConnectTurn& ConnectTurn::process()
{
    static ConnectTurn turn;
    return turn;
}

bool ConnectTurn::take(const SenderCallWatch& cancel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_taken || cancel.isCancelled(); });
    // The cancel wins even when the turn is free, leaving the flag untouched.
    if (cancel.isCancelled())
        return false;
    m_taken = true;
    return true;
}

void ConnectTurn::give()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taken = false;
    }
    m_changed.notify_all();
}

void ConnectTurn::wakeWaiters()
{
    {
        // Ordered with a waiter's look at its cancel.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_changed.notify_all();
}

} // namespace Receiver
