#pragma once
// A mutex with its place in a lock order: it locks and unlocks as the
// wrapped mutex does (std::lock_guard and std::unique_lock take it), and
// debug builds check the order on every lock (LockOrderCheck).
//
//   OrderedMutex<std::recursive_mutex> m_stateMutex{3, "m_stateMutex"};
//   std::lock_guard<OrderedMutex<std::recursive_mutex>> lock(m_stateMutex);
#include "session/LockOrderCheck.h"

namespace Receiver {

template <class Mutex> class OrderedMutex
{
public:
    OrderedMutex(int rank, const char* name) : m_rank(rank), m_name(name) {}
    OrderedMutex(const OrderedMutex&) = delete;
    OrderedMutex& operator=(const OrderedMutex&) = delete;

    void lock()
    {
        LockOrderCheck::acquiring(this, m_rank, m_name);
        m_mutex.lock();
        LockOrderCheck::acquired(this, m_rank, m_name);
    }
    // Never waits, so it cannot close a cycle: not checked, only recorded.
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        LockOrderCheck::acquired(this, m_rank, m_name);
        return true;
    }
    void unlock()
    {
        LockOrderCheck::released(this);
        m_mutex.unlock();
    }

private:
    Mutex m_mutex;
    const int m_rank;
    const char* const m_name;
};

} // namespace Receiver
