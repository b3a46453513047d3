/*
 * Runs a worker thread that waits for one deadline at a time and reports its expiry to a sink.
 * Callers change the shared state in g_source under its mutex and post the semaphore; the thread
 * then wakes, copies the state and decides afresh whether to sleep, fire or exit. A sink has to be
 * set before a deadline can be armed, because arm, disarm and wake return without effect while
 * there is none.
 */
#include "TimerSource.h"

#include "ApiRegistry.h"
#include "Log.h"
#include "OsTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct TimerSourceState
{
    // Read by the thread without the mutex, so it is replaced only after the thread has been
    // joined.
    const keloSampleOsifApi_t* osif = &kelo_sampleOsifApi;
    std::mutex mutex; // guards the fields below
    void* thread = nullptr;
    keloTimerSink_t sink = nullptr;
    void* semaphore = nullptr;
    bool stop = false;
    bool armed = false;
    uint64_t start = 0;
    uint64_t deadline = 0;
};

TimerSourceState g_source;

const uint64_t kNanosecondsPerSecond = 1000000000ull;

uint64_t monotonicSourceNow()
{
    // 3 s and 250 ns give 3000000250.
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    g_source.osif->monotonicTime(&seconds, &nanoseconds);
    return static_cast<uint64_t>(seconds) * kNanosecondsPerSecond + static_cast<uint64_t>(nanoseconds);
}

void* sourceThread(void*)
{
    try {
        const keloSampleOsifApi_t* osif = g_source.osif;
        for (;;) {
            bool armed;
            uint64_t deadline;
            void* semaphore;
            {
                std::lock_guard<std::mutex> guard(g_source.mutex);
                if (g_source.stop) {
                    break;
                }
                armed = g_source.armed;
                deadline = g_source.deadline;
                semaphore = g_source.semaphore;
            }
            if (armed) {
                // The absolute deadline is split for the OSIF call: 2500000000 ns becomes 2 s and
                // 500000000 ns. The result is ignored, since a post and a timeout are told apart
                // by the clock check below.
                osif->semaphoreWaitUntil(semaphore, static_cast<int64_t>(deadline / kNanosecondsPerSecond),
                                         static_cast<int64_t>(deadline % kNanosecondsPerSecond));
            } else {
                osif->semaphoreWait(semaphore);
            }
            uint64_t now = monotonicSourceNow();
            keloTimerSink_t sink = nullptr;
            uint64_t start = 0;
            {
                std::lock_guard<std::mutex> guard(g_source.mutex);
                if (g_source.stop) {
                    break;
                }
                // State is read again because the deadline may have been moved or disarmed during
                // the wait. Clearing armed before the call makes each arming fire once and lets
                // the sink arm the next deadline without it being overwritten.
                if (g_source.armed && now >= g_source.deadline) {
                    g_source.armed = false;
                    sink = g_source.sink;
                    start = g_source.start;
                    deadline = g_source.deadline;
                }
            }
            // Called without the mutex, which is not recursive, so the sink can call arm or
            // disarm. A disarm or sink change arriving after the copy above doesn't stop this
            // call.
            if (sink != nullptr) {
                sink(start, deadline, now);
            }
        }
    } catch (...) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "timer source thread: unexpected exception\n");
    }
    return nullptr;
}

int sourceSetSink(keloTimerSink_t sink)
{
    std::unique_lock<std::mutex> lock(g_source.mutex);
    if (sink != nullptr) {
        if (g_source.sink != nullptr) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_WARNING,
                     "timer_source_set_sink: setting a new sink without unsetting the previous one!\n");
            // The running thread and any armed deadline are kept; the next expiry goes to the new
            // sink.
            g_source.sink = sink;
            return KELO_OK;
        }
        g_source.stop = false;
        g_source.armed = false;
        const keloSampleOsifApi_t* osif = g_source.osif;
        int rc = osif->semaphoreCreate(&g_source.semaphore, 0);
        if (rc == 0) {
            // The new thread blocks on the mutex held here until the sink is stored. On failure
            // the sink stays null, so a later call can try again.
            rc = osif->threadCreate(&g_source.thread, sourceThread, nullptr);
            if (rc != 0) {
                osif->semaphoreDestroy(g_source.semaphore);
                g_source.semaphore = nullptr;
            }
        }
        if (rc != 0) {
            printf("%d: errno:%d(%s)\n", 102, rc, strerror(rc));
            return -1;
        }
        g_source.sink = sink;
        return KELO_OK;
    }
    if (g_source.sink == nullptr) {
        return KELO_OK;
    }
    g_source.stop = true;
    void* thread = g_source.thread;
    void* semaphore = g_source.semaphore;
    const keloSampleOsifApi_t* osif = g_source.osif;
    osif->semaphorePost(semaphore);
    // The thread needs the mutex to see stop, so joining with it held would deadlock. For the same
    // reason a sink must not unset itself: it would join its own thread.
    lock.unlock();
    osif->threadJoin(thread);
    osif->threadClose(thread);
    osif->semaphoreDestroy(semaphore);
    lock.lock();
    g_source.thread = nullptr;
    g_source.semaphore = nullptr;
    g_source.sink = nullptr;
    g_source.stop = false;
    g_source.armed = false;
    g_source.start = 0;
    g_source.deadline = 0;
    return KELO_OK;
}

void sourceDisarm()
{
    std::lock_guard<std::mutex> guard(g_source.mutex);
    if (g_source.sink == nullptr) {
        return;
    }
    g_source.armed = false;
    // Ends a sleep towards the old deadline; the thread then waits with no time limit.
    g_source.osif->semaphorePost(g_source.semaphore);
}

void sourceArm(uint64_t start, uint64_t interval)
{
    std::lock_guard<std::mutex> guard(g_source.mutex);
    if (g_source.sink == nullptr) {
        return;
    }
    g_source.start = start;
    // With start 1000 and interval 500 the sink runs once the clock reads 1500 or more. A new call
    // replaces the previous deadline.
    g_source.deadline = start + interval;
    g_source.armed = true;
    g_source.osif->semaphorePost(g_source.semaphore);
}

void sourceWake()
{
    std::lock_guard<std::mutex> guard(g_source.mutex);
    if (g_source.sink == nullptr) {
        return;
    }
    // Forces a fresh look at the clock; a deadline not yet reached stays armed.
    g_source.osif->semaphorePost(g_source.semaphore);
}

void timerSourceUninitializeProvider(void*)
{
    kelo_timerSourceUninitialize();
}

} // namespace

// Entries follow the member order of keloTimerSourceApi_t. Disarm and wake share a signature, so
// swapping them would still compile.
const keloTimerSourceApi_t kelo_timerSourceApiTable = {monotonicSourceNow, sourceSetSink, sourceDisarm,
                                                       sourceArm, sourceWake};

void kelo_timerSourceInitialize(const keloSampleOsifApi_t* osif)
{
    // Stops a running thread before its OSIF table is exchanged, and comes before the guard
    // because it locks the same mutex.
    sourceSetSink(nullptr);
    std::lock_guard<std::mutex> guard(g_source.mutex);
    g_source.osif = osif != nullptr ? osif : &kelo_sampleOsifApi;
}

void kelo_timerSourceUninitialize()
{
    sourceSetSink(nullptr);
}

int kelo_timerSourceProviderStart(const keloSampleOsifApi_t* osif)
{
    kelo_timerSourceInitialize(osif);
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "external_timer_source_api_provider %p initialized\n",
             static_cast<const void*>(&kelo_timerSourceApiTable));
    int rc = registerApiProvider(KELO_API_TIMER_SOURCE, "timer_source_api_provider",
                                 const_cast<keloTimerSourceApi_t*>(&kelo_timerSourceApiTable),
                                 timerSourceUninitializeProvider);
    if (rc != KELO_OK) {
        kelo_timerSourceUninitialize();
    }
    return rc;
}
