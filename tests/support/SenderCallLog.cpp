/*
 * Keeps a list of calls under one mutex and answers queries by scanning it from the oldest entry.
 * record appends and wakes the waiters, while count and waitFor share countLocked, which needs the
 * mutex held by its caller. Readers get copies, which stay valid as more calls arrive.
 */
#include "support/SenderCallLog.h"

#include <utility>

namespace QxTest {

void SenderCallLog::record(SenderCall call)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Notifying after the lock is released spares a woken waiter from blocking on it at once.
    m_changed.notify_all();
}

void SenderCallLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

std::vector<SenderCall> SenderCallLog::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> SenderCallLog::operations(const std::string& object) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> result;
    for (const SenderCall& call : m_calls) {
        if (object == "*" || call.object == object) {
            result.push_back(call.object + "." + call.operation);
        }
    }
    return result;
}

std::size_t SenderCallLog::count(const std::string& object, const std::string& operation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return countLocked(object, operation);
}

bool SenderCallLog::waitFor(const std::string& object, const std::string& operation, std::size_t count,
                            std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait releases the mutex while asleep, so record can append, and holds it whenever
    // countLocked runs.
    return m_changed.wait_for(lock, timeout, [&] { return countLocked(object, operation) >= count; });
}

std::size_t SenderCallLog::countLocked(const std::string& object, const std::string& operation) const
{
    std::size_t n = 0;
    for (const SenderCall& call : m_calls) {
        // The "*" wildcard works for the object only; the operation must match exactly.
        if ((object == "*" || call.object == object) && call.operation == operation) {
            ++n;
        }
    }
    return n;
}

} // namespace QxTest
