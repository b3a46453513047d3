#include "muvra/Semaphore.h"

#include "core/Log.h"
#include "muvra/StringFormat.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace Tolm {

struct Semaphore::State
{
    std::string name;
    std::mutex lock;
    std::condition_variable available;
    uint32_t count = 0;
    uint32_t waiters = 0;
};

Semaphore::Semaphore(const std::string& name)
{
    if (name.empty())
        throw std::string("Tolm::Semaphore: Name is empty.");
    try {
        m_state.reset(new State);
        m_state->name = name;
    } catch (const std::bad_alloc&) {
        throw std::string("Tolm::Semaphore: Not enough memory for internal state.");
    }
}

Semaphore::~Semaphore()
{
    // Destroying a condition variable that threads wait on is undefined: the
    // owner has to release its waiters first. Report the misuse.
    bool waitedOn;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        waitedOn = m_state->waiters != 0;
    }
    if (waitedOn)
        QX_LOG_ERROR("Tolm::Semaphore: Could not destroy the semaphore " << m_state->name << ".");
}

bool Semaphore::post(uint32_t count)
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (count > kMaxCount - m_state->count)
            throw stringf("Tolm::Semaphore::post(%u): Failed.", count);
        m_state->count += count;
    }
    if (count == 1)
        m_state->available.notify_one();
    else if (count > 1)
        m_state->available.notify_all();
    return true;
}

bool Semaphore::wait()
{
    std::unique_lock<std::mutex> guard(m_state->lock);
    ++m_state->waiters;
    m_state->available.wait(guard, [this] { return m_state->count > 0; });
    --m_state->waiters;
    --m_state->count;
    return true;
}

bool Semaphore::tryWait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> guard(m_state->lock);
    if (m_state->count == 0) {
        if (milliseconds == 0)
            return false;
        ++m_state->waiters;
        bool taken = m_state->available.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                                 [this] { return m_state->count > 0; });
        --m_state->waiters;
        if (!taken)
            return false;
    }
    --m_state->count;
    return true;
}

} // namespace Tolm
