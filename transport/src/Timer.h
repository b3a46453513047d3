// Timers in groups. Any number of one-shot and periodic timers share one
// programmed deadline of the timer source (the earliest among all armed
// timers); callbacks run on the timer source's thread, one at a time, without
// the timer lock and inside the group's lock when the group has one. A
// callback may arm, disarm and destroy timers, including its own timer and
// group (their removal then waits until the callback returns).
#pragma once

#include <cstdint>

struct keloTimerSourceApi_t;
struct keloTimerGroup_t;
struct keloTimer_t;

enum {
    KELO_TIME_UNIT_SECONDS = 0,
    KELO_TIME_UNIT_MILLISECONDS = 1,
    KELO_TIME_UNIT_MICROSECONDS = 2,
};

typedef void (*keloTimerCallback_t)(keloTimerGroup_t* group, keloTimer_t* timer, void* argument);
// Runs under the timer lock: it must not call the timer operations.
typedef void (*keloTimerDestroyCallback_t)(keloTimerGroup_t* group, keloTimer_t* timer, uintptr_t userData);
typedef bool (*keloTimerMayFire_t)(void* cookie);
// Returns a lock handle, 0 when the lock was not obtained (the callback is
// then skipped).
typedef void* (*keloTimerGroupLock_t)(void* cookie);
typedef void (*keloTimerGroupUnlock_t)(void* lockHandle);

struct keloTimer_t
{
    uintptr_t userData;
    keloTimerCallback_t callback;
    void* argument;
    uint8_t armed;
    uint8_t periodic;
    uint8_t deletePending;
    uint64_t interval; // ns
    uint64_t deadline; // ns of the timer source's clock
    keloTimerGroup_t* group;
    keloTimerDestroyCallback_t destroyCallback;
    uint32_t scanMark;
    keloTimer_t* previous;
    keloTimer_t* next;
};

struct keloTimerGroup_t
{
    uint32_t unit;
    keloTimerMayFire_t mayFire;
    uint8_t lockFlag;
    keloTimerGroupLock_t lock;
    keloTimerGroupUnlock_t unlock;
    void* cookie;
    keloTimer_t* firstTimer;
    keloTimer_t* lastTimer;
    int32_t enabledTimers;
    uint8_t deletePending;
    keloTimerGroup_t* previous;
    keloTimerGroup_t* next;
};

// Timer API provider (API id 5, "timer_api_provider").
struct keloTimerApi_t
{
    keloTimerGroup_t* (*createGroup)(uint32_t unit, keloTimerMayFire_t mayFire, uint8_t lockFlag,
                                     keloTimerGroupLock_t lock, keloTimerGroupUnlock_t unlock, void* cookie);
    void (*destroyGroup)(keloTimerGroup_t* group);
    keloTimer_t* (*createTimer)(keloTimerGroup_t* group, keloTimerCallback_t callback, uint8_t periodic);
    keloTimer_t* (*createTimerFull)(keloTimerGroup_t* group, keloTimerCallback_t callback, uint8_t periodic,
                                    uintptr_t userData, keloTimerDestroyCallback_t destroyCallback);
    bool (*setCallback)(keloTimer_t* timer, keloTimerCallback_t callback);
    bool (*setPeriodic)(keloTimer_t* timer, uint8_t periodic);
    void (*destroyTimer)(keloTimer_t* timer);
    // (Re)starts the timer: interval in the group's unit; the third argument
    // is not read. 0, or 7 for a timer being deleted.
    int (*arm)(keloTimer_t* timer, uint64_t interval, uint32_t unused, void* argument);
    int (*disarm)(keloTimer_t* timer);
};

// The core's part in firing: its state lock and shut-down mark. Without
// hooks callbacks run without a core lock.
struct keloTimerCoreHooks_t
{
    bool (*isShuttingDown)();
    void (*lockState)();
    void (*unlockState)();
};
void kelo_timerSetCoreHooks(const keloTimerCoreHooks_t* hooks);

extern const keloTimerApi_t* kelo_timerApi;
extern const keloTimerApi_t kelo_timerApiTable;

// Set-up with a timer source (sets its sink, starting its thread) and
// tear-down (stops the source, destroys every group and timer).
int kelo_timerInitialize(const keloTimerSourceApi_t* source);
void kelo_timerUninitialize();
// The sink registered with the timer source.
void kelo_timerSourceSink(uint64_t start, uint64_t deadline, uint64_t now);
// The timer whose deadline the source is set to, or null.
keloTimer_t* kelo_timerProgrammed();

// Initialises and registers "timer_api_provider".
int kelo_timerProviderStart(const keloTimerSourceApi_t* source);
