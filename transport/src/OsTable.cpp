/*
 * Implements the operating system layer on pthreads and Linux calls: heap, mutexes, a binary
 * semaphore, reader-writer locks, threads, clock, sleep and logging to stderr. The operations are
 * file-local functions reached through a constant table; kelo_osTable hands out that table or the
 * copy made at initialization, and a smaller table is registered as an API provider. Locks,
 * semaphores and threads are heap records passed as void pointers, made by a create call and freed
 * by the matching destroy or close. Lock, wait and thread calls return 0 or an errno value, with
 * KELO_WAIT_TIMEOUT for a semaphore that was not available in time.
 */
#include "OsTable.h"

#include "ApiRegistry.h"
#include "Log.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

// ---------------------------------------------------------------------------
// Reader-writer lock record

struct keloRwLock_t
{
    pthread_rwlock_t lock;
    int sharedAllowed;
    // Mode of the current hold, read by unlock. It is written only just after an acquisition, when
    // no holder of the other mode can exist; several readers may store 1 at once, hence the
    // atomic.
    std::atomic<uint8_t> heldShared;
    std::atomic<long> owner; // thread id while held exclusively, else 0
};

// Returns null on failure. With the lock kind chosen here a thread that holds the lock shared must
// not take it shared again: a writer waiting in between blocks the second request, and neither
// moves on.
keloRwLock_t* kelo_rwLockCreate(int sharedAllowed)
{
    keloRwLock_t* lock = new (std::nothrow) keloRwLock_t;
    if (lock == nullptr) {
        return nullptr;
    }
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    // Writers are not starved by a stream of readers.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    int rc = pthread_rwlock_init(&lock->lock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    if (rc != 0) {
        delete lock;
        // Pthread calls return their error instead of setting errno, so it is passed on here for
        // callers that see only null.
        errno = rc;
        return nullptr;
    }
    lock->sharedAllowed = sharedAllowed;
    lock->heldShared = 0;
    lock->owner = 0;
    return lock;
}

void kelo_rwLockDestroy(keloRwLock_t* lock)
{
    if (lock == nullptr) {
        return;
    }
    pthread_rwlock_destroy(&lock->lock);
    delete lock;
}

namespace {

// The calling thread's id, asked of the system once per thread.
long currentThreadId()
{
    thread_local const long id = static_cast<long>(syscall(SYS_gettid));
    return id;
}

} // namespace

int kelo_rwLockWrite(keloRwLock_t* lock)
{
    if (lock == nullptr) {
        return EINVAL;
    }
    int rc = pthread_rwlock_wrlock(&lock->lock);
    if (rc == 0) {
        lock->heldShared = 0;
        lock->owner = currentThreadId();
    }
    return rc;
}

int kelo_rwLockRead(keloRwLock_t* lock)
{
    if (lock == nullptr) {
        return EINVAL;
    }
    // With shared use off, readers exclude each other too. The write path leaves heldShared at 0,
    // so unlock also clears the owner.
    if (!lock->sharedAllowed) {
        return kelo_rwLockWrite(lock);
    }
    int rc = pthread_rwlock_rdlock(&lock->lock);
    if (rc == 0) {
        lock->heldShared = 1;
    }
    return rc;
}

int kelo_rwLockUnlock(keloRwLock_t* lock)
{
    if (lock == nullptr) {
        return EINVAL;
    }
    // The owner is cleared while the lock is still held; after the release the next writer could
    // already have stored its id, and a late clear would wipe it out.
    if (!lock->heldShared) {
        lock->owner = 0;
    }
    return pthread_rwlock_unlock(&lock->lock);
}

// ---------------------------------------------------------------------------
// Built-in operations

namespace {

void* osAllocate(size_t length)
{
    return malloc(length);
}

void osFree(void* memory)
{
    free(memory);
}

int osMutexCreate(void** outMutex)
{
    if (outMutex == nullptr) {
        return EINVAL;
    }
    pthread_mutex_t* mutex = new (std::nothrow) pthread_mutex_t;
    if (mutex == nullptr) {
        return ENOMEM;
    }
    // The mutex may be taken again by its owner and refuses a foreign unlock.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // An owner that locks again gets 0 and has to unlock once for each lock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) {
        delete mutex;
        return rc;
    }
    *outMutex = mutex;
    return 0;
}

int osMutexDestroy(void* mutex)
{
    if (mutex == nullptr) {
        return EINVAL;
    }
    int rc = pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
    delete static_cast<pthread_mutex_t*>(mutex);
    return rc;
}

int osMutexLock(void* mutex)
{
    return mutex == nullptr ? EINVAL : pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex));
}

int osMutexTryLock(void* mutex)
{
    return mutex == nullptr ? EINVAL : pthread_mutex_trylock(static_cast<pthread_mutex_t*>(mutex));
}

int osMutexUnlock(void* mutex)
{
    return mutex == nullptr ? EINVAL : pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

// Semaphore with a maximum count of 1.
struct Semaphore
{
    pthread_mutex_t mutex;
    pthread_cond_t condition; // on CLOCK_MONOTONIC
    uint32_t count;
};

int osSemaphoreCreate(void** outSemaphore, uint32_t initialCount)
{
    if (outSemaphore == nullptr) {
        return EINVAL;
    }
    Semaphore* semaphore = new (std::nothrow) Semaphore;
    if (semaphore == nullptr) {
        return ENOMEM;
    }
    pthread_mutex_init(&semaphore->mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Timed waits measure their deadline on this clock, the one osMonotonicTime reads, so setting
    // the wall clock neither shortens nor stretches them.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&semaphore->condition, &attributes);
    pthread_condattr_destroy(&attributes);
    // A start value above 1 is cut to 1: 5 lets one wait pass, not five.
    semaphore->count = initialCount > 0 ? 1 : 0;
    *outSemaphore = semaphore;
    return 0;
}

int osSemaphoreDestroy(void* handle)
{
    Semaphore* semaphore = static_cast<Semaphore*>(handle);
    if (semaphore == nullptr) {
        return EINVAL;
    }
    pthread_cond_destroy(&semaphore->condition);
    pthread_mutex_destroy(&semaphore->mutex);
    delete semaphore;
    return 0;
}

int osSemaphoreWait(void* handle)
{
    Semaphore* semaphore = static_cast<Semaphore*>(handle);
    if (semaphore == nullptr) {
        return EINVAL;
    }
    pthread_mutex_lock(&semaphore->mutex);
    // Pthreads may wake a waiter without a signal, and another thread may have taken the count
    // first, so the count is tested again after each wake-up.
    while (semaphore->count == 0) {
        pthread_cond_wait(&semaphore->condition, &semaphore->mutex);
    }
    semaphore->count = 0;
    pthread_mutex_unlock(&semaphore->mutex);
    return 0;
}

int osSemaphorePost(void* handle)
{
    Semaphore* semaphore = static_cast<Semaphore*>(handle);
    if (semaphore == nullptr) {
        return EINVAL;
    }
    pthread_mutex_lock(&semaphore->mutex);
    // Set rather than incremented: two posts with no wait between them let one wait through, and a
    // second wait blocks.
    semaphore->count = 1;
    pthread_cond_signal(&semaphore->condition);
    pthread_mutex_unlock(&semaphore->mutex);
    return 0;
}

int osSemaphoreTryWait(void* handle)
{
    Semaphore* semaphore = static_cast<Semaphore*>(handle);
    if (semaphore == nullptr) {
        return EINVAL;
    }
    pthread_mutex_lock(&semaphore->mutex);
    int rc = KELO_WAIT_TIMEOUT;
    if (semaphore->count > 0) {
        semaphore->count = 0;
        rc = 0;
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return rc;
}

// The time is an absolute point on the monotonic clock, not a duration. To wait 2.5 s from a
// reading of 100 s and 700000000 ns, the caller passes 103 s and 200000000 ns; the carry is the
// caller's job, as 1000000000 ns or more is refused.
int osSemaphoreWaitUntil(void* handle, int64_t seconds, int64_t nanoseconds)
{
    Semaphore* semaphore = static_cast<Semaphore*>(handle);
    if (semaphore == nullptr || nanoseconds < 0 || nanoseconds >= 1000000000) {
        return EINVAL;
    }
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds);
    deadline.tv_nsec = static_cast<long>(nanoseconds);
    pthread_mutex_lock(&semaphore->mutex);
    int rc = 0;
    while (semaphore->count == 0 && rc == 0) {
        int waited = pthread_cond_timedwait(&semaphore->condition, &semaphore->mutex, &deadline);
        if (waited == ETIMEDOUT) {
            rc = KELO_WAIT_TIMEOUT;
        } else if (waited != 0) {
            rc = waited;
        }
    }
    // The count decides, not the result of the wait: a post that arrived just as the deadline
    // passed is still taken and gives 0. A deadline already in the past also succeeds when the
    // count is 1.
    if (semaphore->count > 0) {
        semaphore->count = 0;
        rc = 0;
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return rc;
}

// Fills slots 13 and 23, so a caller gets -1 instead of jumping through a null pointer.
int osUnsupported()
{
    return -1;
}

int osRwLockCreate(void** outLock)
{
    if (outLock == nullptr) {
        return EINVAL;
    }
    keloRwLock_t* lock = kelo_rwLockCreate(1);
    if (lock == nullptr) {
        return ENOMEM;
    }
    *outLock = lock;
    return 0;
}

int osRwLockDestroy(void* lock)
{
    if (lock == nullptr) {
        return EINVAL;
    }
    kelo_rwLockDestroy(static_cast<keloRwLock_t*>(lock));
    return 0;
}

int osRwLockRead(void* lock)
{
    return kelo_rwLockRead(static_cast<keloRwLock_t*>(lock));
}

int osRwLockWrite(void* lock)
{
    return kelo_rwLockWrite(static_cast<keloRwLock_t*>(lock));
}

int osRwLockUnlock(void* lock)
{
    return kelo_rwLockUnlock(static_cast<keloRwLock_t*>(lock));
}

// Heap record behind a thread handle. A join does not free it, so a created thread needs a close
// whether or not it was joined.
struct Thread
{
    pthread_t thread;
    // A pthread may be joined or detached only once, and this flag keeps join and close to that.
    // No lock guards it, so the two must not run at the same time on one handle.
    bool joined;
};

int osThreadCreate(void** outThread, keloThreadStart_t start, void* argument)
{
    if (outThread == nullptr || start == nullptr) {
        return EINVAL;
    }
    Thread* thread = new (std::nothrow) Thread;
    if (thread == nullptr) {
        return ENOMEM;
    }
    thread->joined = false;
    // The new thread may run before its handle is stored in outThread, so start must not rely on
    // finding it there.
    int rc = pthread_create(&thread->thread, nullptr, start, argument);
    if (rc != 0) {
        delete thread;
        return rc;
    }
    *outThread = thread;
    return 0;
}

int osThreadClose(void* handle)
{
    Thread* thread = static_cast<Thread*>(handle);
    if (thread == nullptr) {
        return EINVAL;
    }
    // Closing does not stop the thread. One that was not joined is detached and runs on, and the
    // system reclaims it when it ends.
    if (!thread->joined) {
        pthread_detach(thread->thread);
    }
    delete thread;
    return 0;
}

int osThreadJoin(void* handle)
{
    Thread* thread = static_cast<Thread*>(handle);
    if (thread == nullptr || thread->joined) {
        return EINVAL;
    }
    int rc = pthread_join(thread->thread, nullptr);
    if (rc == 0) {
        thread->joined = true;
    }
    return rc;
}

int osNoOperation()
{
    return 0;
}

void osThreadExit()
{
    pthread_exit(nullptr);
}

int osMonotonicTime(int64_t* seconds, int64_t* nanoseconds)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return errno;
    }
    if (seconds != nullptr) {
        *seconds = now.tv_sec;
    }
    if (nanoseconds != nullptr) {
        *nanoseconds = now.tv_nsec;
    }
    return 0;
}

int osSleepMicroseconds(uint32_t microseconds)
{
    uint32_t milliseconds = kelo_sleepMilliseconds(microseconds);
    if (milliseconds == 0) {
        sched_yield();
        return 0;
    }
    timespec remaining{};
    // 2500 ms becomes 2 s and 500000000 ns, which keeps tv_nsec below the 1000000000 that
    // nanosleep refuses.
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // When a signal handler cuts the sleep short, nanosleep writes the unslept time into
    // remaining, so the next round sleeps only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    return 0;
}

int osLogToStderr(const char* text)
{
    // The text is an argument, not the format, so percent signs in it print as they are. No
    // newline is added; the text brings its own.
    fprintf(stderr, "%s: %s", "LOG", text != nullptr ? text : "");
    return 0;
}

int osLogCongestionState(int socket, int oldStyle, int newStyle, int congestionDetected)
{
    char date[32];
    const long milliseconds = kelo_logTimestamp(date, sizeof date);
    char line[256];
    snprintf(line, sizeof line,
             "%s.%03ld %s: socket:%d old_style:%d, new_style: %d, congestion_detected: %d\n", date,
             milliseconds, "os_enc_style", socket, oldStyle, newStyle, congestionDetected);
    return osLogToStderr(line);
}

// All null until kelo_osTableInitialize fills it. kelo_osTable tests the allocate entry to see
// this and falls back to the built-in table.
keloOsTable_t g_osTable{};

} // namespace

uint32_t kelo_sleepMilliseconds(uint32_t microseconds)
{
    if (microseconds == 0) {
        return 0;
    }
    // Rounding would turn 1 to 499 into 0, which the sleep treats as a mere yield, so they are
    // raised to 1 ms.
    if (microseconds < 500) {
        return 1;
    }
    // Rounds to the nearest millisecond: 1499 gives 1, 1500 gives 2. The sum is widened to 64 bits
    // because adding 500 near the top of the 32-bit range would wrap to a tiny value.
    return static_cast<uint32_t>((static_cast<uint64_t>(microseconds) + 500) / 1000);
}

// Entries match keloOsTable_t by position. Many share a signature, so two swapped entries would
// still compile and call the wrong operation.
const keloOsTable_t kelo_builtinOsTable = {
    osAllocate,           osFree,          osMutexCreate,       osMutexDestroy,
    osMutexLock,          osMutexTryLock,  osMutexUnlock,       osSemaphoreCreate,
    osSemaphoreDestroy,   osSemaphoreWait, osSemaphorePost,     osSemaphoreTryWait,
    osSemaphoreWaitUntil, osUnsupported,   osRwLockCreate,      osRwLockDestroy,
    osRwLockRead,         osRwLockWrite,   osRwLockUnlock,      osThreadCreate,
    osThreadClose,        osThreadJoin,    osNoOperation,       osUnsupported,
    osThreadExit,         osMonotonicTime, osSleepMicroseconds, osLogToStderr,
    osLogCongestionState,
};

void kelo_osTableInitialize()
{
    // A plain struct copy without a lock, so it has to be finished before other threads read the
    // table.
    g_osTable = kelo_builtinOsTable;
}

const keloOsTable_t* kelo_osTable()
{
    return g_osTable.allocate != nullptr ? &g_osTable : &kelo_builtinOsTable;
}

// Holds the functions themselves rather than going through g_osTable, so it works without
// kelo_osTableInitialize.
const keloSampleOsifApi_t kelo_sampleOsifApi = {
    osSemaphoreCreate,    osSemaphoreDestroy, osSemaphoreWait, osSemaphorePost, osSemaphoreTryWait,
    osSemaphoreWaitUntil, osUnsupported,      osThreadCreate,  osThreadClose,   osThreadJoin,
    osNoOperation,        osUnsupported,      osThreadExit,    osMonotonicTime, osSleepMicroseconds,
};

int kelo_sampleOsifProviderStart()
{
    // The cast only fits the parameter type; the table is a constant object and must not be
    // written through the registered pointer.
    return registerApiProvider(KELO_API_SAMPLE_OSIF, "sample_osif_api_provider",
                               const_cast<keloSampleOsifApi_t*>(&kelo_sampleOsifApi), nullptr);
}
