// The built-in OS table of the bridge (29 operations) and the sample OSIF
// provider that forwards to 15 of them.
#pragma once

#include <cstddef>
#include <cstdint>

// Reader-writer lock record. A read lock is taken shared when shared use is
// allowed, otherwise exclusive; unlock releases in the mode of the last
// acquisition.
struct keloRwLock_t;

keloRwLock_t* kelo_rwLockCreate(int sharedAllowed);
void kelo_rwLockDestroy(keloRwLock_t* lock);
int kelo_rwLockRead(keloRwLock_t* lock);
int kelo_rwLockWrite(keloRwLock_t* lock);
int kelo_rwLockUnlock(keloRwLock_t* lock);

typedef void* (*keloThreadStart_t)(void* argument);

// Result of the timed semaphore wait when the deadline passed.
enum { KELO_WAIT_TIMEOUT = 1 };

struct keloOsTable_t
{
    void* (*allocate)(size_t length);                                   // 0
    void (*free)(void* memory);                                         // 1
    int (*mutexCreate)(void** outMutex);                                // 2
    int (*mutexDestroy)(void* mutex);                                   // 3
    int (*mutexLock)(void* mutex);                                      // 4
    int (*mutexTryLock)(void* mutex);                                   // 5: 0 taken, EBUSY
    int (*mutexUnlock)(void* mutex);                                    // 6
    int (*semaphoreCreate)(void** outSemaphore, uint32_t initialCount); // 7 (maximum count 1)
    int (*semaphoreDestroy)(void* semaphore);                           // 8
    int (*semaphoreWait)(void* semaphore);                              // 9
    int (*semaphorePost)(void* semaphore);                              // 10
    int (*semaphoreTryWait)(void* semaphore);                           // 11: 0 taken, KELO_WAIT_TIMEOUT
    int (*semaphoreWaitUntil)(void* semaphore, int64_t seconds, int64_t nanoseconds); // 12
    int (*unsupported13)();                                                           // 13: -1
    int (*rwLockCreate)(void** outLock);                                              // 14 (shared allowed)
    int (*rwLockDestroy)(void* lock);                                                 // 15
    int (*rwLockRead)(void* lock);                                                    // 16
    int (*rwLockWrite)(void* lock);                                                   // 17
    int (*rwLockUnlock)(void* lock);                                                  // 18
    int (*threadCreate)(void** outThread, keloThreadStart_t start, void* argument);   // 19
    int (*threadClose)(void* thread);                                                 // 20
    int (*threadJoin)(void* thread);                                                  // 21
    int (*noOperation)();                                                             // 22: 0
    int (*unsupported23)();                                                           // 23: -1
    void (*threadExit)();                                                             // 24
    int (*monotonicTime)(int64_t* seconds, int64_t* nanoseconds);                     // 25
    int (*sleepMicroseconds)(uint32_t microseconds);                                  // 26
    int (*logToStderr)(const char* text);                                             // 27
    int (*logCongestionState)(int socket, int oldStyle, int newStyle, int congestionDetected); // 28
};

extern const keloOsTable_t kelo_builtinOsTable;

// The bridge's copy of the built-in table (filled by kelo_osTableInitialize).
const keloOsTable_t* kelo_osTable();
void kelo_osTableInitialize();

// Milliseconds slept for a sleep of the given microseconds (0 yields).
uint32_t kelo_sleepMilliseconds(uint32_t microseconds);

// Sample OSIF provider (API id 10): forwards to slots 7-13 and 19-26 of the
// built-in table.
struct keloSampleOsifApi_t
{
    int (*semaphoreCreate)(void** outSemaphore, uint32_t initialCount);
    int (*semaphoreDestroy)(void* semaphore);
    int (*semaphoreWait)(void* semaphore);
    int (*semaphorePost)(void* semaphore);
    int (*semaphoreTryWait)(void* semaphore);
    int (*semaphoreWaitUntil)(void* semaphore, int64_t seconds, int64_t nanoseconds);
    int (*unsupported13)();
    int (*threadCreate)(void** outThread, keloThreadStart_t start, void* argument);
    int (*threadClose)(void* thread);
    int (*threadJoin)(void* thread);
    int (*noOperation)();
    int (*unsupported23)();
    void (*threadExit)();
    int (*monotonicTime)(int64_t* seconds, int64_t* nanoseconds);
    int (*sleepMicroseconds)(uint32_t microseconds);
};

extern const keloSampleOsifApi_t kelo_sampleOsifApi;

// Registers "sample_osif_api_provider".
int kelo_sampleOsifProviderStart();
