#pragma once
// Holds a CMutex for the lifetime of the object.
#include "core/CMutex.h"

class CMutexLock
{
public:
    explicit CMutexLock(CMutex& mutex);
    ~CMutexLock();

    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

private:
    CMutex& m_mutex;
};
