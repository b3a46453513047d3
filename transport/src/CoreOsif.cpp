/*
 * Supplies default OS operations built on libc, the log file and the reader-writer locks, gathers
 * them in one constant table, and lets a caller swap that table through a single atomic pointer.
 * Readers get the stored pointer or, when it is null, the built-in table. Provider registration
 * passes on whichever table is in use at that moment, so a later swap does not reach the pointer
 * already registered.
 */
#include "CoreOsif.h"

#include "ApiRegistry.h"
#include "LogFile.h"
#include "OsTable.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

void coreWriteLog(const char* text)
{
    kelo_logFileWrite(text);
}

void* coreAllocate(size_t length)
{
    return malloc(length);
}

void coreFree(void* memory)
{
    free(memory);
}

uint32_t coreRandom32()
{
    uint32_t value = 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&value);
    size_t done = 0;
    while (done < sizeof value) {
        // getrandom may deliver fewer bytes than asked: after 1 of 4 bytes, the next round asks
        // for 3 at offset 1.
        ssize_t got = getrandom(bytes + done, sizeof value - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            abort(); // no source of randomness: nothing safe to fall back to
        }
        done += static_cast<size_t>(got);
    }
    return value;
}

timespec monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

int64_t coreClockSeconds()
{
    return monotonicNow().tv_sec;
}

uint64_t coreClockMicroseconds()
{
    timespec now = monotonicNow();
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

int coreLockCreate(const char* /*name*/, int sharedAllowed, void** outLock)
{
    if (outLock == nullptr) {
        return EINVAL;
    }
    keloRwLock_t* lock = kelo_rwLockCreate(sharedAllowed);
    if (lock == nullptr) {
        return ENOMEM;
    }
    *outLock = lock;
    return 0;
}

int coreLockDestroy(void* lock)
{
    if (lock == nullptr) {
        return EINVAL;
    }
    kelo_rwLockDestroy(static_cast<keloRwLock_t*>(lock));
    return 0;
}

int coreLockAcquire(void* lock, int shared)
{
    keloRwLock_t* rwLock = static_cast<keloRwLock_t*>(lock);
    return shared ? kelo_rwLockRead(rwLock) : kelo_rwLockWrite(rwLock);
}

int coreLockRelease(void* lock)
{
    return kelo_rwLockUnlock(static_cast<keloRwLock_t*>(lock));
}

std::atomic<const keloCoreOsif_t*> g_coreOsif{nullptr};

} // namespace

// The initialisers are positional, so their order must follow the fields of keloCoreOsif_t.
const keloCoreOsif_t kelo_builtinCoreOsif = {
    coreWriteLog,          coreAllocate,   coreFree,        coreRandom32,    coreClockSeconds,
    coreClockMicroseconds, coreLockCreate, coreLockDestroy, coreLockAcquire, coreLockRelease,
};

const keloCoreOsif_t* kelo_coreOsif()
{
    const keloCoreOsif_t* osif = g_coreOsif.load(std::memory_order_acquire);
    return osif != nullptr ? osif : &kelo_builtinCoreOsif;
}

// Only the pointer is kept, so the caller's table must outlive its use. The release store pairs
// with the acquire load in kelo_coreOsif, which makes a table filled beforehand visible to other
// threads.
void kelo_setCoreOsif(const keloCoreOsif_t* osif)
{
    g_coreOsif.store(osif, std::memory_order_release);
}

int kelo_coreOsifProviderStart()
{
    return registerApiProvider(KELO_API_CORE_OSIF, "core_osif_api_provider",
                               const_cast<keloCoreOsif_t*>(kelo_coreOsif()), nullptr);
}
