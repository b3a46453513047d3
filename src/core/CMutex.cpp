#include "core/CMutex.h"

CMutex::CMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CMutex::~CMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void CMutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void CMutex::unlock()
{
    // A recursive pthread mutex answers EPERM to a thread that does not own it.
    pthread_mutex_unlock(&m_mutex);
}

bool CMutex::tryLock()
{
    return pthread_mutex_trylock(&m_mutex) == 0;
}
