#pragma once
// Marks the hand-over of an object from one thread to another for
// ThreadSanitizer, where the hand-over goes through code it cannot see into
// (Qt's posted-event queue, whose lock is not a pthread mutex in a Qt that was
// not built for it). The posting thread releases the object once it is fully
// built; the receiving thread acquires it before its first read. Outside a
// ThreadSanitizer build both are nothing.
#if defined(__SANITIZE_THREAD__)
#define QX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_THREAD_SANITIZER 1
#endif
#endif

#ifdef QX_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace Utilities {
inline void handOverRelease(const void* object)
{
    __tsan_release(const_cast<void*>(object));
}
inline void handOverAcquire(const void* object)
{
    __tsan_acquire(const_cast<void*>(object));
}
} // namespace Utilities
#else
namespace Utilities {
inline void handOverRelease(const void*) {}
inline void handOverAcquire(const void*) {}
} // namespace Utilities
#endif
