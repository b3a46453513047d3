/*
 * Runs many software timers on one time source. Timers hang in groups, and the source is armed for
 * one timer at a time, the programmed one. When it expires, the sink fires that timer, then scans
 * for others that are due and programs the earliest one left. One mutex guards all lists and
 * counts, but it is released around each timer callback, so callbacks may arm, disarm or destroy
 * timers. Whatever belongs to the firing timer is therefore only marked for deletion and freed
 * once its callback has returned. A source must be installed by initialization before timers can
 * expire.
 */
#include "Timer.h"

#include "ApiRegistry.h"
#include "Log.h"
#include "Mempool.h"
#include "TimerSource.h"

#include <mutex>

namespace {

// State shared by all groups. armedGroups counts the groups whose enabledTimers is above zero;
// programmed is the timer the source is expected to expire for, or null. A non-null firing means a
// timer is being served, which holds off a second firing and delays deletion of that timer and its
// group.
struct TimerState
{
    std::mutex lock; // "timer api lock"
    keloTimerGroup_t* firstGroup = nullptr;
    keloTimerGroup_t* lastGroup = nullptr;
    int32_t armedGroups = 0;
    keloTimer_t* programmed = nullptr;
    keloTimer_t* firing = nullptr;
    uint32_t scanGeneration = 0;
    const keloTimerSourceApi_t* source = nullptr;
    keloTimerCoreHooks_t hooks{};
};

TimerState g_timers;

// Nanoseconds per unit, indexed by a group's unit: seconds, milliseconds, microseconds.
const uint64_t kUnitNanoseconds[] = {1000000000ull, 1000000ull, 1000ull};

// An interval of 5 in unit 1 gives 5 x 1000000 = 5000000 ns. A unit outside the table counts as
// milliseconds. A product that would not fit in 64 bits becomes half the maximum, so the division
// test must come before the multiplication.
uint64_t toNanoseconds(uint32_t unit, uint64_t interval)
{
    uint64_t multiplier = kUnitNanoseconds[unit <= KELO_TIME_UNIT_MICROSECONDS ? unit : 1u];
    if (interval > UINT64_MAX / multiplier) {
        return UINT64_MAX / 2;
    }
    return interval * multiplier;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    // Compares against the room left above b, because a + b itself could wrap to a small value and
    // make a far deadline look due.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t registeredSourceNow()
{
    return g_timers.source != nullptr ? g_timers.source->now() : 0;
}

// Makes the timer the programmed one and arms the source with the time left. A deadline already
// passed gives 0 rather than a wrapped unsigned difference: deadline 100 at now 107 arms 0, at now
// 60 it arms 40.
void programTimer(keloTimer_t* timer, uint64_t now)
{
    g_timers.programmed = timer;
    if (g_timers.source != nullptr) {
        g_timers.source->arm(now, timer->deadline > now ? timer->deadline - now : 0);
    }
}

// Call only for a timer that is not armed yet, or it is counted twice. The group enters
// armedGroups with its first enabled timer and leaves it in decEnabled with its last.
void incEnabled(keloTimer_t* timer)
{
    keloTimerGroup_t* group = timer->group;
    if (group->enabledTimers == 0) {
        ++g_timers.armedGroups;
    }
    ++group->enabledTimers;
}

void decEnabled(keloTimer_t* timer)
{
    keloTimerGroup_t* group = timer->group;
    if (group->enabledTimers <= 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "dec_enabled_timer: group's enabled timers count already at zero! timer %p\n",
                 static_cast<void*>(timer));
        return;
    }
    if (--group->enabledTimers == 0) {
        if (g_timers.armedGroups <= 0) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                     "dec_enabled_timer: context's enabled group count already at zero!\n");
        } else {
            --g_timers.armedGroups;
        }
    }
}

// Disarms; answers whether the timer was the programmed one.
bool disarmLocked(keloTimer_t* timer)
{
    if (!timer->armed) {
        return false;
    }
    bool wasProgrammed = g_timers.programmed == timer;
    // The source itself is not touched here. It keeps running for the old deadline, so a caller
    // that gets true must see that a rescan follows.
    if (wasProgrammed) {
        g_timers.programmed = nullptr;
    }
    decEnabled(timer);
    timer->armed = 0;
    return wasProgrammed;
}

// Calls stop on each armed timer of the armed groups until it returns true
// and gives that timer; null when it never does. The counts of enabled timers
// and armed groups end the walk as soon as nothing armed is left.
template <typename Stop> keloTimer_t* findArmed(Stop stop)
{
    int32_t groupsLeft = g_timers.armedGroups;
    for (keloTimerGroup_t* group = g_timers.firstGroup; group != nullptr && groupsLeft > 0;
         group = group->next) {
        // Idle groups are skipped without using up groupsLeft, which counts only groups that have
        // enabled timers.
        if (group->enabledTimers <= 0) {
            continue;
        }
        --groupsLeft;
        int32_t timersLeft = group->enabledTimers;
        for (keloTimer_t* timer = group->firstTimer; timer != nullptr && timersLeft > 0;
             timer = timer->next) {
            if (!timer->armed) {
                continue;
            }
            --timersLeft;
            if (stop(timer)) {
                return timer;
            }
        }
    }
    return nullptr;
}

// Earliest armed timer of the armed groups.
keloTimer_t* earliestArmed()
{
    keloTimer_t* earliest = nullptr;
    findArmed([&earliest](keloTimer_t* timer) {
        // The strict comparison keeps the first timer found when deadlines are equal. Returning
        // false makes findArmed visit every armed timer.
        if (earliest == nullptr || timer->deadline < earliest->deadline) {
            earliest = timer;
        }
        return false;
    });
    return earliest;
}

// A due armed timer not yet fired in this scan.
keloTimer_t* nextDue(uint64_t now, uint32_t generation)
{
    return findArmed([now, generation](keloTimer_t* timer) {
        // The mark keeps a timer whose new deadline is again not after now, such as a periodic one
        // with interval 0, from being found endlessly in the same scan.
        return timer->deadline <= now && timer->scanMark != generation;
    });
}

void fireLocked(std::unique_lock<std::mutex>& lock, keloTimer_t* timer, uint64_t now);

// Fires due timers (each at most once per scan: the lock is released around
// every callback, so the walk starts again after each), then programs the
// earliest remaining deadline or disarms the source.
void rescanLocked(std::unique_lock<std::mutex>& lock, uint64_t now, bool fire)
{
    if (fire) {
        uint32_t generation = ++g_timers.scanGeneration;
        while (keloTimer_t* timer = nextDue(now, generation)) {
            // Marked before firing, because the timer may have been freed by the time fireLocked
            // returns.
            timer->scanMark = generation;
            fireLocked(lock, timer, now);
        }
    }
    keloTimer_t* earliest = earliestArmed();
    // The source is armed again only if nothing is programmed or an earlier deadline exists. With
    // 300 programmed and 200 the earliest, it is armed for 200; with 200 programmed already, it is
    // left alone.
    if (earliest != nullptr &&
        (g_timers.programmed == nullptr || earliest->deadline < g_timers.programmed->deadline)) {
        programTimer(earliest, now);
    }
    if (g_timers.programmed == nullptr && g_timers.source != nullptr) {
        g_timers.source->disarm();
    }
}

// Takes the timer out of its group's list only. The enabled counts and the programmed pointer must
// have been settled before.
void unlinkTimer(keloTimer_t* timer)
{
    keloTimerGroup_t* group = timer->group;
    if (timer->previous != nullptr) {
        timer->previous->next = timer->next;
    } else {
        group->firstTimer = timer->next;
    }
    if (timer->next != nullptr) {
        timer->next->previous = timer->previous;
    } else {
        group->lastTimer = timer->previous;
    }
    timer->previous = nullptr;
    timer->next = nullptr;
}

// Frees a timer that is already disarmed. The destroy callback runs after unlinking but while the
// timer is still allocated, and with the timer lock held, so it must not call back into functions
// that take that lock.
void freeTimer(keloTimer_t* timer)
{
    keloTimerGroup_t* group = timer->group;
    unlinkTimer(timer);
    if (timer->destroyCallback != nullptr) {
        timer->destroyCallback(group, timer, timer->userData);
    }
    kelo_memFree(timer);
}

void unlinkGroup(keloTimerGroup_t* group)
{
    if (group->previous != nullptr) {
        group->previous->next = group->next;
    } else {
        g_timers.firstGroup = group->next;
    }
    if (group->next != nullptr) {
        group->next->previous = group->previous;
    } else {
        g_timers.lastGroup = group->previous;
    }
}

// Removes a group whose timers are all unarmed.
void freeGroup(keloTimerGroup_t* group)
{
    // Each freeTimer moves firstTimer on, so the loop ends with an empty list. Destroy callbacks
    // still receive a valid group, since the group is freed last.
    while (group->firstTimer != nullptr) {
        freeTimer(group->firstTimer);
    }
    unlinkGroup(group);
    kelo_memFree(group);
}

// Serves one timer; called and left with the lock held, but releases it around the callback. The
// time passed in is the base for a periodic timer's next deadline: the sink passes the deadline
// being served, the scan passes the current source time.
void fireLocked(std::unique_lock<std::mutex>& lock, keloTimer_t* timer, uint64_t now)
{
    g_timers.firing = timer;
    // A one-shot timer is disarmed before its callback, so the callback can arm it again and that
    // arming survives.
    if (!timer->periodic) {
        disarmLocked(timer);
    }
    keloTimerGroup_t* group = timer->group;
    // Asked while the timer lock is held, so mayFire must not call the timer API. A refusal skips
    // the callback only: a one-shot timer stays disarmed, a periodic one still gets its next
    // deadline.
    bool mayFire = group->mayFire == nullptr || group->mayFire(group->cookie);
    if (mayFire) {
        // Copied before unlocking, because setCallback, arm or kelo_timerSetCoreHooks may change
        // them while the lock is free. The group and timer pointers stay valid, since destroying
        // either is delayed while firing is set.
        keloTimerCallback_t callback = timer->callback;
        void* argument = timer->argument;
        keloTimerCoreHooks_t hooks = g_timers.hooks;
        lock.unlock();
        if (hooks.isShuttingDown == nullptr || !hooks.isShuttingDown()) {
            if (hooks.lockState != nullptr) {
                hooks.lockState();
            }
            // Asked again because shutdown may have begun while this thread waited in lockState.
            if (hooks.isShuttingDown == nullptr || !hooks.isShuttingDown()) {
                // A non-null placeholder meaning that no group lock is needed. When the group's
                // lock function is used instead, a null result means the lock was not obtained,
                // and both callback and unlock are skipped.
                void* groupLock = reinterpret_cast<void*>(1);
                if (group->lockFlag && group->lock != nullptr) {
                    groupLock = group->lock(group->cookie);
                }
                if (groupLock != nullptr && callback != nullptr) {
                    callback(group, timer, argument);
                }
                if (groupLock != nullptr && group->lockFlag && group->unlock != nullptr) {
                    group->unlock(groupLock);
                }
            }
            if (hooks.unlockState != nullptr) {
                hooks.unlockState();
            }
        }
        lock.lock();
    }
    // Looked at only after the callback, which may have disarmed the timer, changed its periodic
    // flag or destroyed it.
    if (timer->periodic && timer->armed && !timer->deletePending) {
        // The next deadline follows the one just served, not the firing time.
        timer->deadline = saturatingAdd(now, timer->interval);
        if (g_timers.programmed == nullptr || timer->deadline < g_timers.programmed->deadline) {
            programTimer(timer, now);
        }
    } else if (!timer->armed && g_timers.programmed == timer) {
        g_timers.programmed = nullptr;
        if (g_timers.source != nullptr) {
            g_timers.source->disarm();
        }
    }
    // Completes a deletion requested during the callback. If the whole group was destroyed, the
    // firing timer is still in its list, so freeGroup frees both.
    if (timer->deletePending) {
        if (group->deletePending) {
            freeGroup(group);
        } else {
            freeTimer(timer);
        }
    }
    g_timers.firing = nullptr;
}

// Destroys a timer under the lock; the firing timer is only marked.
void destroyTimerLocked(keloTimer_t* timer)
{
    // fireLocked still uses the firing timer after its callback, so it is left in the list for
    // fireLocked to free.
    if (g_timers.firing == timer) {
        timer->deletePending = 1;
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_WARNING,
                 "remove_timer: timer %p, not safe to delete, delaying...\n", static_cast<void*>(timer));
        return;
    }
    freeTimer(timer);
}

keloTimerGroup_t* createGroup(uint32_t unit, keloTimerMayFire_t mayFire, uint8_t lockFlag,
                              keloTimerGroupLock_t lockFn, keloTimerGroupUnlock_t unlockFn, void* cookie)
{
    if (unit > KELO_TIME_UNIT_MICROSECONDS) {
        return nullptr;
    }
    // The group is filled in before the lock is taken; no other thread can reach it until it is
    // linked at the end of the list.
    keloTimerGroup_t* group = static_cast<keloTimerGroup_t*>(kelo_memAlloc(sizeof(keloTimerGroup_t), 1));
    if (group == nullptr) {
        return nullptr;
    }
    group->unit = unit;
    group->mayFire = mayFire;
    group->lockFlag = lockFlag ? 1 : 0;
    group->lock = lockFn;
    group->unlock = unlockFn;
    group->cookie = cookie;
    std::lock_guard<std::mutex> guard(g_timers.lock);
    group->previous = g_timers.lastGroup;
    if (g_timers.lastGroup != nullptr) {
        g_timers.lastGroup->next = group;
    } else {
        g_timers.firstGroup = group;
    }
    g_timers.lastGroup = group;
    return group;
}

// Frees a group with all its timers. If one of them is firing, the others go at once, while that
// timer and the group stay until fireLocked finishes. A second call in that time does nothing.
void destroyGroup(keloTimerGroup_t* group)
{
    if (group == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(g_timers.lock);
    if (group->deletePending) {
        return;
    }
    bool safe = g_timers.firing == nullptr || g_timers.firing->group != group;
    bool hadArmed = group->enabledTimers > 0;
    // The group leaves the global count once, as a whole, instead of through decEnabled for each
    // timer. The loop below then clears the armed flags directly, which keeps the counts from
    // dropping twice.
    if (hadArmed) {
        group->enabledTimers = 0;
        if (g_timers.armedGroups <= 0) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                     "dec_enabled_group: context's enabled group count already at zero!\n");
        } else {
            --g_timers.armedGroups;
        }
    }
    keloTimer_t* timer = group->firstTimer;
    while (timer != nullptr) {
        // Read before destroyTimerLocked, which may free the timer.
        keloTimer_t* next = timer->next;
        // The group's count is already cleared.
        if (timer->armed) {
            if (g_timers.programmed == timer) {
                g_timers.programmed = nullptr;
            }
            timer->armed = 0;
        }
        destroyTimerLocked(timer);
        timer = next;
    }
    if (!safe) {
        group->deletePending = 1;
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_WARNING,
                 "remove_group: group %p, not safe to delete, delaying...\n", static_cast<void*>(group));
    } else {
        unlinkGroup(group);
        kelo_memFree(group);
    }
    // The programmed timer may have gone with the group, so the next one is programmed or the
    // source is disarmed. While a timer is firing this is left to the rescan that follows it.
    // Passing false keeps callbacks from running inside this call.
    if (hadArmed && g_timers.firing == nullptr) {
        rescanLocked(lock, registeredSourceNow(), false);
    }
}

keloTimer_t* createTimerFull(keloTimerGroup_t* group, keloTimerCallback_t callback, uint8_t periodic,
                             uintptr_t userData, keloTimerDestroyCallback_t destroyCallback)
{
    if (group == nullptr) {
        return nullptr;
    }
    keloTimer_t* timer = static_cast<keloTimer_t*>(kelo_memAlloc(sizeof(keloTimer_t), 1));
    if (timer == nullptr) {
        return nullptr;
    }
    timer->callback = callback;
    timer->periodic = periodic ? 1 : 0;
    timer->userData = userData;
    timer->destroyCallback = destroyCallback;
    timer->group = group;
    std::lock_guard<std::mutex> guard(g_timers.lock);
    // Checked under the lock: a group that only waits for its firing timer to finish takes no new
    // timers, and the fresh allocation is given back.
    if (group->deletePending) {
        kelo_memFree(timer);
        return nullptr;
    }
    timer->previous = group->lastTimer;
    if (group->lastTimer != nullptr) {
        group->lastTimer->next = timer;
    } else {
        group->firstTimer = timer;
    }
    group->lastTimer = timer;
    return timer;
}

keloTimer_t* createTimer(keloTimerGroup_t* group, keloTimerCallback_t callback, uint8_t periodic)
{
    return createTimerFull(group, callback, periodic, 0, nullptr);
}

bool setCallback(keloTimer_t* timer, keloTimerCallback_t callback)
{
    if (timer == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_timers.lock);
    if (timer->deletePending) {
        return false;
    }
    timer->callback = callback;
    return true;
}

bool setPeriodic(keloTimer_t* timer, uint8_t periodic)
{
    if (timer == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_timers.lock);
    if (timer->deletePending) {
        return false;
    }
    timer->periodic = periodic ? 1 : 0;
    return true;
}

void destroyTimer(keloTimer_t* timer)
{
    if (timer == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(g_timers.lock);
    if (timer->deletePending) {
        return;
    }
    // Disarmed first, so that a freed timer is never counted as enabled or left as the programmed
    // one.
    bool wasProgrammed = disarmLocked(timer);
    destroyTimerLocked(timer);
    if (wasProgrammed && g_timers.firing == nullptr) {
        rescanLocked(lock, registeredSourceNow(), false);
    }
}

// Starts a timer or moves one that is already armed. The interval is in the group's unit and
// counts from the source's current time. Arming again replaces argument, interval and deadline
// without raising the enabled count.
int arm(keloTimer_t* timer, uint64_t interval, uint32_t /*unused*/, void* argument)
{
    if (timer == nullptr) {
        return KELO_ERR_BAD;
    }
    std::unique_lock<std::mutex> lock(g_timers.lock);
    // A timer destroyed inside its own callback is not armed again.
    if (timer->deletePending) {
        return KELO_ERR_BAD;
    }
    uint64_t now = registeredSourceNow();
    timer->argument = argument;
    if (!timer->armed) {
        incEnabled(timer);
        timer->armed = 1;
    }
    timer->interval = toNanoseconds(timer->group->unit, interval);
    timer->deadline = saturatingAdd(now, timer->interval);
    if (g_timers.programmed == nullptr || timer->deadline < g_timers.programmed->deadline) {
        programTimer(timer, now);
    } else if (g_timers.programmed == timer && g_timers.firing == nullptr) {
        // The programmed timer may have moved behind another one: moved from 100 to 300 with
        // another at 200, the rescan programs the one at 200.
        rescanLocked(lock, now, false);
    }
    return KELO_OK;
}

int disarm(keloTimer_t* timer)
{
    if (timer == nullptr) {
        return KELO_ERR_BAD;
    }
    std::unique_lock<std::mutex> lock(g_timers.lock);
    // Disarming an idle timer changes nothing and still returns KELO_OK. Only losing the
    // programmed timer calls for a new choice, which a firing in progress makes by itself later.
    if (disarmLocked(timer) && g_timers.firing == nullptr) {
        rescanLocked(lock, registeredSourceNow(), false);
    }
    return KELO_OK;
}

void timerProviderUninitialize(void*)
{
    kelo_timerUninitialize();
}

} // namespace

const keloTimerApi_t* kelo_timerApi = nullptr;

const keloTimerApi_t kelo_timerApiTable = {
    createGroup, destroyGroup, createTimer, createTimerFull, setCallback,
    setPeriodic, destroyTimer, arm,         disarm,
};

void kelo_timerSetCoreHooks(const keloTimerCoreHooks_t* hooks)
{
    std::lock_guard<std::mutex> guard(g_timers.lock);
    // Null clears all hooks; firing then takes no state lock and does not ask about shutdown.
    g_timers.hooks = hooks != nullptr ? *hooks : keloTimerCoreHooks_t{};
}

// Called by the source on expiry. It either extends an early expiry, or fires the programmed timer
// and then everything else that is due.
void kelo_timerSourceSink(uint64_t /*start*/, uint64_t /*deadline*/, uint64_t now)
{
    std::unique_lock<std::mutex> lock(g_timers.lock);
    keloTimer_t* programmed = g_timers.programmed;
    // An expiry can come early when the programmed timer was moved later and is still the
    // earliest, since the source was not armed again. Set for 100 and moved to 300, it expires at
    // 100 and is armed for another 200.
    if (programmed != nullptr && now < programmed->deadline) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "timerSourceSinkCallback: premature, extending...\n");
        uint64_t remaining = programmed->deadline - now;
        g_timers.source->arm(now, remaining);
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE,
                 "timerSourceSinkCallback: premature, extended by %llu ns\n",
                 static_cast<unsigned long long>(remaining));
        return;
    }
    g_timers.programmed = nullptr;
    // The scan that follows the running callback picks up what is due or programs it, so nothing
    // is fired from here.
    if (g_timers.firing != nullptr) {
        return;
    }
    if (programmed != nullptr) {
        // Passing the deadline instead of now keeps a late expiry from shifting a periodic timer:
        // deadline 100 and interval 50, served at 107, gives 150. With interval 3 the next
        // deadline is 103, already due, so the scan fires it once more and sets 107 + 3 = 110.
        fireLocked(lock, programmed, programmed->deadline);
    }
    rescanLocked(lock, now, true);
}

keloTimer_t* kelo_timerProgrammed()
{
    std::lock_guard<std::mutex> guard(g_timers.lock);
    // Only a snapshot: the lock is released on return, and the timer may then be fired or
    // destroyed.
    return g_timers.programmed;
}

int kelo_timerInitialize(const keloTimerSourceApi_t* source)
{
    if (source == nullptr) {
        return KELO_ERR_NULL;
    }
    {
        std::lock_guard<std::mutex> guard(g_timers.lock);
        if (g_timers.source != nullptr) {
            return KELO_ERR_NOMEM;
        }
        // Stored before the sink is installed, because the sink uses it. The lock is dropped
        // before setSink, since the sink takes the same lock. A failing setSink clears the source
        // again so that initialization can be retried.
        g_timers.source = source;
    }
    if (source->setSink(kelo_timerSourceSink) != 0) {
        std::lock_guard<std::mutex> guard(g_timers.lock);
        g_timers.source = nullptr;
        return KELO_ERR_NOMEM;
    }
    kelo_timerApi = &kelo_timerApiTable;
    return KELO_OK;
}

void kelo_timerUninitialize()
{
    const keloTimerSourceApi_t* source;
    {
        // Held only to read the pointer: a sink call that is still running needs this lock to
        // finish, so waiting for it with the lock held would deadlock.
        std::lock_guard<std::mutex> guard(g_timers.lock);
        source = g_timers.source;
    }
    if (source == nullptr) {
        return;
    }
    // Stopping the source waits for a running callback.
    source->setSink(nullptr);
    std::lock_guard<std::mutex> guard(g_timers.lock);
    while (g_timers.firstGroup != nullptr) {
        keloTimerGroup_t* group = g_timers.firstGroup;
        // Flags and counts are cleared directly, without decEnabled or a rescan, because every
        // group is going away and the source no longer has a sink.
        for (keloTimer_t* timer = group->firstTimer; timer != nullptr; timer = timer->next) {
            timer->armed = 0;
        }
        group->enabledTimers = 0;
        freeGroup(group);
    }
    g_timers.armedGroups = 0;
    g_timers.programmed = nullptr;
    g_timers.firing = nullptr;
    g_timers.source = nullptr;
    kelo_timerApi = nullptr;
}

int kelo_timerProviderStart(const keloTimerSourceApi_t* source)
{
    int rc = kelo_timerInitialize(source);
    if (rc != KELO_OK) {
        return rc;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "timer_api_provider %p initialized\n",
             static_cast<const void*>(&kelo_timerApiTable));
    rc = registerApiProvider(KELO_API_TIMER, "timer_api_provider", const_cast<keloTimerApi_t*>(&kelo_timerApiTable),
                             [](void* provider) {
                                 timerProviderUninitialize(provider);
                                 kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "timer_api_provider %p uninitialized\n",
                                          provider);
                             });
    if (rc != KELO_OK) {
        // Without a registry entry nothing would call the uninitialize function, so the source and
        // the API pointer are released here.
        kelo_timerUninitialize();
    }
    return rc;
}
