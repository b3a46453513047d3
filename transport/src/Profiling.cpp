/*
 * Keeps named counters that sum up samples and log their averages, and offers them to other code
 * as a table of functions registered with the API registry. Contexts form a global doubly linked
 * list, and each context owns a list of its counters. One global lock guards both kinds of list,
 * while a counter's totals are guarded by its own lock if it was created with one. The start
 * function must run first, since it creates the global lock and registers the table; the
 * uninitialize callback frees whatever contexts are left and then the lock.
 */
#include "Profiling.h"

#include "ApiRegistry.h"
#include "CoreOsif.h"
#include "Log.h"
#include "Mempool.h"

#include <cinttypes>
#include <cstring>

namespace {

void* g_profilingLock = nullptr;
keloProfilingContext_t* g_contexts = nullptr;

// Holds a lock for the length of a scope. A null lock makes it do nothing, which is how counters
// created without a lock share the same sampling code.
struct LockGuard
{
    explicit LockGuard(void* lock) : lock_(lock)
    {
        if (lock_ != nullptr) {
            kelo_coreOsif()->lockAcquire(lock_, 0);
        }
    }
    ~LockGuard()
    {
        if (lock_ != nullptr) {
            kelo_coreOsif()->lockRelease(lock_);
        }
    }
    // A copy would release the same lock a second time.
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    void* lock_;
};

keloProfilingContext_t* createContext(const char* name)
{
    keloProfilingContext_t* context =
        static_cast<keloProfilingContext_t*>(kelo_memAlloc(sizeof(keloProfilingContext_t), 1));
    if (context == nullptr) {
        return nullptr;
    }
    // Only the pointer is kept, so the caller's string must live as long as the context.
    context->name = name;
    LockGuard guard(g_profilingLock);
    context->next = g_contexts;
    if (g_contexts != nullptr) {
        g_contexts->previous = context;
    }
    g_contexts = context;
    return context;
}

void freeCounter(keloProfilingCounter_t* counter)
{
    if (counter->lock != nullptr) {
        kelo_coreOsif()->lockDestroy(counter->lock);
    }
    kelo_memFree(counter);
}

// The caller holds the global lock. A counter without a predecessor is the head of its list, so
// the context's first pointer moves on instead.
void unlinkCounter(keloProfilingCounter_t* counter)
{
    keloProfilingContext_t* context = counter->context;
    if (counter->previous != nullptr) {
        counter->previous->next = counter->next;
    } else if (context != nullptr) {
        context->firstCounter = counter->next;
    }
    if (counter->next != nullptr) {
        counter->next->previous = counter->previous;
    }
}

// Frees the counters along with their context, so pointers to them are dead afterwards. The caller
// holds the global lock, which lets the final teardown take it once for all contexts.
void destroyContextLocked(keloProfilingContext_t* context)
{
    while (context->firstCounter != nullptr) {
        keloProfilingCounter_t* counter = context->firstCounter;
        unlinkCounter(counter);
        freeCounter(counter);
    }
    if (context->previous != nullptr) {
        context->previous->next = context->next;
    } else {
        g_contexts = context->next;
    }
    if (context->next != nullptr) {
        context->next->previous = context->previous;
    }
    kelo_memFree(context);
}

void destroyContext(keloProfilingContext_t* context)
{
    if (context == nullptr) {
        return;
    }
    LockGuard guard(g_profilingLock);
    destroyContextLocked(context);
}

keloProfilingCounter_t* createCounter(keloProfilingContext_t* context, uint32_t kind, const char* name,
                                      uint8_t withLock)
{
    if (context == nullptr || kind > KELO_PROFILING_TIMED) {
        return nullptr;
    }
    keloProfilingCounter_t* counter =
        static_cast<keloProfilingCounter_t*>(kelo_memAlloc(sizeof(keloProfilingCounter_t), 1));
    if (counter == nullptr) {
        return nullptr;
    }
    counter->kind = kind;
    counter->name = name;
    counter->context = context;
    // The lock is made before the counter is linked, so a failure here only has to free the memory
    // and no list needs undoing.
    if (withLock && kelo_coreOsif()->lockCreate("profiling_category_lock", 0, &counter->lock) != 0) {
        kelo_memFree(counter);
        return nullptr;
    }
    LockGuard guard(g_profilingLock);
    counter->next = context->firstCounter;
    if (context->firstCounter != nullptr) {
        context->firstCounter->previous = counter;
    }
    context->firstCounter = counter;
    return counter;
}

void destroyCounter(keloProfilingCounter_t* counter)
{
    if (counter == nullptr) {
        return;
    }
    {
        // Once unlinked under the lock, the counter can't be reached by a context teardown, so it
        // is freed after the lock is released.
        LockGuard guard(g_profilingLock);
        unlinkCounter(counter);
    }
    freeCounter(counter);
}

// The counter's kind decides how many bytes are read from value, so the caller must pass a
// variable of that width. memcpy lets value be unaligned.
void addSample(keloProfilingCounter_t* counter, const void* value)
{
    if (counter == nullptr || value == nullptr) {
        return;
    }
    uint64_t sample = 0;
    switch (counter->kind) {
    case KELO_PROFILING_8BIT: {
        uint8_t v;
        memcpy(&v, value, sizeof v);
        sample = v;
        break;
    }
    case KELO_PROFILING_16BIT: {
        uint16_t v;
        memcpy(&v, value, sizeof v);
        sample = v;
        break;
    }
    case KELO_PROFILING_32BIT: {
        uint32_t v;
        memcpy(&v, value, sizeof v);
        sample = v;
        break;
    }
    // Other kinds, the timed one included, read a full 8 bytes.
    default:
        memcpy(&sample, value, sizeof sample);
        break;
    }
    LockGuard guard(counter->lock);
    counter->total += sample;
    counter->count += 1;
}

// Adds two sums under one count; the code sum is printed only for counters of the timed kind.
void addTimedSample(keloProfilingCounter_t* counter, uint64_t code, uint64_t time)
{
    if (counter == nullptr) {
        return;
    }
    LockGuard guard(counter->lock);
    counter->codeTotal += code;
    counter->total += time;
    counter->count += 1;
}

void printCounter(const keloProfilingCounter_t* counter)
{
    if (counter == nullptr) {
        return;
    }
    const char* contextName =
        counter->context != nullptr && counter->context->name != nullptr ? counter->context->name : "";
    const char* name = counter->name != nullptr ? counter->name : "";
    uint64_t count = counter->count;
    // Averages are whole-number divisions, and zero samples give 0. Samples with times 7 and 4 and
    // codes 100 and 50 print num:2, time[11/5], code[150/75].
    if (counter->kind == KELO_PROFILING_TIMED) {
        unsigned long long timeAverage = count != 0 ? counter->total / count : 0;
        unsigned long long codeAverage = count != 0 ? counter->codeTotal / count : 0;
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ALWAYS,
                 "profiling [%s:%s] num:%" PRIu64 ", time[%llu/%llu], code[%llu/%llu]\n", contextName, name,
                 count, static_cast<unsigned long long>(counter->total), timeAverage,
                 static_cast<unsigned long long>(counter->codeTotal), codeAverage);
    } else {
        unsigned long long average = count != 0 ? counter->total / count : 0;
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ALWAYS, "profiling [%s:%s] num:%" PRIu64 ", average:%llu\n",
                 contextName, name, count, average);
    }
}

void profilingUninitialize(void* provider)
{
    {
        LockGuard guard(g_profilingLock);
        // Destroying the head moves g_contexts to the next context, so the loop ends when the list
        // is empty.
        while (g_contexts != nullptr) {
            destroyContextLocked(g_contexts);
        }
    }
    // The inner scope above has released the lock by now; it must not be destroyed while held.
    if (g_profilingLock != nullptr) {
        kelo_coreOsif()->lockDestroy(g_profilingLock);
        g_profilingLock = nullptr;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "profiling_api_provider %p uninitialized\n", provider);
}

} // namespace

// Filled by position, so the order must match the members of keloProfilingApi_t.
const keloProfilingApi_t kelo_profilingApiTable = {
    createContext, destroyContext, createCounter, destroyCounter, addSample, addTimedSample, printCounter,
};

int kelo_profilingProviderStart()
{
    // A lock left from an earlier start is reused.
    if (g_profilingLock == nullptr &&
        kelo_coreOsif()->lockCreate("profiling api lock", 0, &g_profilingLock) != 0) {
        return KELO_ERR_NOMEM;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "profiling_api_provider %p initialized\n",
             static_cast<const void*>(&kelo_profilingApiTable));
    int rc = registerApiProvider(KELO_API_PROFILING, "profiling_api_provider",
                                 const_cast<keloProfilingApi_t*>(&kelo_profilingApiTable), profilingUninitialize);
    if (rc != KELO_OK) {
        kelo_coreOsif()->lockDestroy(g_profilingLock);
        g_profilingLock = nullptr;
    }
    return rc;
}
