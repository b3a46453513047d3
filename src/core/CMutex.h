#pragma once
// A recursive mutex for objects outside Qt: the owning thread may lock it
// again and must unlock it as often as it locked it. An unlock by a thread
// that does not own it is refused and leaves the mutex as it was.
#include <pthread.h>

class CMutex
{
public:
    CMutex();
    virtual ~CMutex();

    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Waits without a time limit until the calling thread owns the mutex.
    virtual void lock();
    virtual void unlock();
    // Takes the mutex only when that is possible at once; true when taken.
    virtual bool tryLock();

private:
    pthread_mutex_t m_mutex;
};
