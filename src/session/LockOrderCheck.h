#pragma once
// Debug builds' check of a documented lock order: each thread keeps the locks
// it holds; taking a lock whose rank is not above every other lock the thread
// holds (taking the same lock again is allowed) logs both locks and fails an
// assertion. Release builds keep nothing and check nothing.
//
//   LockOrderCheck::acquiring(&mutex, 3, "m_stateMutex");   // before locking
//   LockOrderCheck::acquired(&mutex, 3, "m_stateMutex");    // once held
//   LockOrderCheck::released(&mutex);                        // before unlocking
namespace Receiver {

class LockOrderCheck
{
public:
#ifndef NDEBUG
    static void acquiring(const void* mutex, int rank, const char* name);
    static void acquired(const void* mutex, int rank, const char* name);
    static void released(const void* mutex);
#else
    static void acquiring(const void*, int, const char*) {}
    static void acquired(const void*, int, const char*) {}
    static void released(const void*) {}
#endif
};

} // namespace Receiver
