/*
 * Pairs one lock with one unlock, also when an exception leaves the scope.
 */
#include "core/CMutexLock.h"

CMutexLock::CMutexLock(CMutex& mutex) : m_mutex(mutex)
{
    m_mutex.lock();
}

CMutexLock::~CMutexLock()
{
    m_mutex.unlock();
}
