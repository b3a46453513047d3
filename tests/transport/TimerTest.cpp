// Timers on a hand-driven clock: the timer API with a fake timer source
// whose sink the test calls, and the timer source thread on an injected
// clock.
#include "InfraTestSupport.h"

#include "OsTable.h"
#include "Timer.h"
#include "TimerSource.h"

#include <condition_variable>
#include <mutex>
#include <vector>

using KeloTest::CapturedLog;

namespace {

// Tests timers without waiting for real time, at two levels. In the first half the timer API runs
// on a fake source: arming stores a deadline in g_fake, advanceTo() moves the time and calls the
// sink on the test's own thread, and onFire() records the firing in g_rec and carries out what a
// test ordered there. In the second half the source thread itself runs, but its semaphores and
// time come from g_timerClock; tests move that clock with setClock() and count waits to know when
// the thread has settled. The fixtures reset this state before starting anything.
const uint64_t kMs = 1000000ull;

// A timer source driven by the test: advanceTo() calls the sink when the
// armed deadline has passed, as the source thread would.
struct FakeSource
{
    uint64_t now = 0;
    bool armed = false;
    uint64_t start = 0;
    uint64_t deadline = 0;
    keloTimerSink_t sink = nullptr;
    int arms = 0;
};
FakeSource g_fake;

// The entries are positional, so their order must follow keloTimerSourceApi_t. Lambdas without
// captures convert to plain function pointers, which is why the state lives in a global.
const keloTimerSourceApi_t kFakeSourceApi = {
    [] { return g_fake.now; },
    [](keloTimerSink_t sink) {
        g_fake.sink = sink;
        return 0;
    },
    [] { g_fake.armed = false; },
    [](uint64_t start, uint64_t interval) {
        g_fake.start = start;
        g_fake.deadline = start + interval;
        g_fake.armed = true;
        ++g_fake.arms;
    },
    [] {},
};

void advanceTo(uint64_t now)
{
    g_fake.now = now;
    // One jump can pass several deadlines in turn, so the loop goes on while the sink arms another
    // that is already due. The limit of 100 stops a timer that would re-arm itself as due without
    // end.
    for (int guard = 0; guard < 100 && g_fake.armed && g_fake.deadline <= now; ++guard) {
        // Cleared before the call, because the sink may arm the source for the next deadline and
        // clearing afterwards would erase that.
        g_fake.armed = false;
        g_fake.sink(g_fake.start, g_fake.deadline, now);
    }
}

struct Recorder
{
    std::vector<uint64_t> firedAt;
    int destroyed = 0;
    keloTimerGroup_t* groupToDestroy = nullptr;
    keloTimer_t* timerToDestroy = nullptr;
    keloTimer_t* rearm = nullptr;
};
Recorder g_rec;

void onFire(keloTimerGroup_t*, keloTimer_t* timer, void*)
{
    g_rec.firedAt.push_back(g_fake.now);
    if (g_rec.timerToDestroy == timer) {
        // The timer is in the middle of firing, so its deletion is delayed and the pointer can
        // still be passed to the two calls below, which must refuse it.
        kelo_timerApi->destroyTimer(timer);
        // Destroyed: neither armed again nor changed.
        EXPECT_EQ(KELO_ERR_BAD, kelo_timerApi->arm(timer, 5, 0, nullptr));
        EXPECT_FALSE(kelo_timerApi->setPeriodic(timer, 1));
    }
    if (g_rec.groupToDestroy != nullptr) {
        kelo_timerApi->destroyGroup(g_rec.groupToDestroy);
        // Cleared so that a later firing does not destroy the group twice.
        g_rec.groupToDestroy = nullptr;
    }
    if (g_rec.rearm == timer) {
        // Taken back before arming, so the timer is armed again once and not at each firing.
        g_rec.rearm = nullptr;
        kelo_timerApi->arm(timer, 7, 0, nullptr);
    }
}

void onDestroy(keloTimerGroup_t*, keloTimer_t*, uintptr_t userData)
{
    ++g_rec.destroyed;
    EXPECT_EQ(0x5EEDu, userData);
}

class TimerTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        // Reset before the timers are initialized: the fake table stores the sink in g_fake, and a
        // reset afterwards could wipe it.
        g_fake = FakeSource{};
        g_rec = Recorder{};
        ASSERT_EQ(KELO_OK, kelo_timerInitialize(&kFakeSourceApi));
        group_ =
            kelo_timerApi->createGroup(KELO_TIME_UNIT_MILLISECONDS, nullptr, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, group_);
    }
    void TearDown() override
    {
        kelo_timerUninitialize();
        InfraFixture::TearDown();
    }
    keloTimer_t* makeTimer(uint8_t periodic, keloTimerGroup_t* group = nullptr)
    {
        return kelo_timerApi->createTimerFull(group != nullptr ? group : group_, onFire, periodic, 0x5EED,
                                              onDestroy);
    }

    keloTimerGroup_t* group_ = nullptr;
};

TEST_F(TimerTest, PeriodicDeadlinesFollowThePreviousDeadlineNotTheFiringTime)
{
    keloTimer_t* timer = makeTimer(1);
    ASSERT_EQ(KELO_OK, kelo_timerApi->arm(timer, 10, 0, nullptr));
    EXPECT_EQ(10 * kMs, g_fake.deadline);
    // Each firing is late, by less than a period.
    const uint64_t late[] = {13, 24, 31, 49};
    const uint64_t nextDeadline[] = {20, 30, 40, 50};
    for (size_t i = 0; i < 4; ++i) {
        advanceTo(late[i] * kMs);
        ASSERT_EQ(i + 1, g_rec.firedAt.size());
        EXPECT_EQ(nextDeadline[i] * kMs, timer->deadline);
        EXPECT_EQ(nextDeadline[i] * kMs, g_fake.deadline);
        EXPECT_TRUE(g_fake.armed);
    }
}

TEST_F(TimerTest, OneShotFiresOnceAndTheSourceIsDisarmed)
{
    keloTimer_t* timer = makeTimer(0);
    ASSERT_EQ(KELO_OK, kelo_timerApi->arm(timer, 5, 0, nullptr));
    advanceTo(4 * kMs);
    EXPECT_TRUE(g_rec.firedAt.empty());
    advanceTo(6 * kMs);
    EXPECT_EQ(1u, g_rec.firedAt.size());
    EXPECT_FALSE(timer->armed);
    EXPECT_FALSE(g_fake.armed);
    EXPECT_EQ(0, group_->enabledTimers);
    advanceTo(100 * kMs);
    EXPECT_EQ(1u, g_rec.firedAt.size());
}

TEST_F(TimerTest, TheEarliestDeadlineIsProgrammed)
{
    keloTimer_t* a = makeTimer(0);
    keloTimer_t* b = makeTimer(0);
    // A group in seconds: its timer armed with 1 must sort behind one armed with 50 milliseconds,
    // so deadlines have to be compared in a common unit.
    keloTimerGroup_t* other =
        kelo_timerApi->createGroup(KELO_TIME_UNIT_SECONDS, nullptr, 0, nullptr, nullptr, nullptr);
    keloTimer_t* c = makeTimer(0, other);
    kelo_timerApi->arm(a, 50, 0, nullptr);
    kelo_timerApi->arm(c, 1, 0, nullptr); // 1000 ms
    kelo_timerApi->arm(b, 20, 0, nullptr);
    EXPECT_EQ(b, kelo_timerProgrammed());
    EXPECT_EQ(20 * kMs, g_fake.deadline);
    // The programmed timer armed again later: the earliest remaining wins.
    kelo_timerApi->arm(b, 100, 0, nullptr);
    EXPECT_EQ(a, kelo_timerProgrammed());
    EXPECT_EQ(50 * kMs, g_fake.deadline);
    kelo_timerApi->disarm(a);
    EXPECT_EQ(b, kelo_timerProgrammed());
    EXPECT_EQ(100 * kMs, g_fake.deadline);
    kelo_timerApi->destroyTimer(b);
    EXPECT_EQ(c, kelo_timerProgrammed());
    EXPECT_EQ(1000 * kMs, g_fake.deadline);
    kelo_timerApi->destroyGroup(other);
    EXPECT_EQ(nullptr, kelo_timerProgrammed());
    EXPECT_FALSE(g_fake.armed);
    // b went by destroyTimer and c with its group; a was just disarmed and still exists.
    EXPECT_EQ(2, g_rec.destroyed);
}

TEST_F(TimerTest, DueTimersFireTogetherAndAPrematureWakeUpWaits)
{
    keloTimer_t* timers[3] = {makeTimer(0), makeTimer(0), makeTimer(1)};
    kelo_timerApi->arm(timers[0], 10, 0, nullptr);
    kelo_timerApi->arm(timers[1], 11, 0, nullptr);
    kelo_timerApi->arm(timers[2], 12, 0, nullptr);
    // The source wakes 2 ms early: nothing fires, the wait is extended.
    g_fake.now = 8 * kMs;
    // Called directly, since advanceTo() holds the sink back until the deadline is reached.
    kelo_timerSourceSink(0, 8 * kMs, 8 * kMs);
    EXPECT_TRUE(g_rec.firedAt.empty());
    EXPECT_TRUE(g_fake.armed);
    EXPECT_EQ(10 * kMs, g_fake.deadline);
    EXPECT_TRUE(
        CapturedLog::instance().contains("timerSourceSinkCallback: premature, extended by 2000000 ns"));

    advanceTo(15 * kMs);
    EXPECT_EQ(3u, g_rec.firedAt.size());
    // The periodic one served by the scan continues from the scan's time.
    EXPECT_EQ(27 * kMs, timers[2]->deadline);
    EXPECT_EQ(27 * kMs, g_fake.deadline);
}

TEST_F(TimerTest, ACallbackDestroyingItsOwnTimer)
{
    keloTimer_t* timer = makeTimer(1);
    g_rec.timerToDestroy = timer;
    kelo_timerApi->arm(timer, 10, 0, nullptr);
    advanceTo(10 * kMs);
    EXPECT_EQ(1u, g_rec.firedAt.size());
    EXPECT_EQ(1, g_rec.destroyed);
    EXPECT_TRUE(CapturedLog::instance().contains("not safe to delete, delaying..."));
    EXPECT_EQ(nullptr, group_->firstTimer);
    EXPECT_FALSE(g_fake.armed);
    advanceTo(100 * kMs);
    EXPECT_EQ(1u, g_rec.firedAt.size());
}

TEST_F(TimerTest, ACallbackDestroyingItsOwnGroup)
{
    keloTimerGroup_t* doomed =
        kelo_timerApi->createGroup(KELO_TIME_UNIT_MILLISECONDS, nullptr, 0, nullptr, nullptr, nullptr);
    keloTimer_t* firing = makeTimer(1, doomed);
    keloTimer_t* sibling = makeTimer(0, doomed);
    makeTimer(0, doomed); // never armed
    keloTimer_t* survivor = makeTimer(0);
    kelo_timerApi->arm(firing, 10, 0, nullptr);
    kelo_timerApi->arm(sibling, 10, 0, nullptr);
    kelo_timerApi->arm(survivor, 30, 0, nullptr);
    g_rec.groupToDestroy = doomed;
    advanceTo(10 * kMs);
    // The sibling was due too but its group went first.
    EXPECT_EQ(1u, g_rec.firedAt.size());
    EXPECT_EQ(3, g_rec.destroyed);
    EXPECT_EQ(survivor, kelo_timerProgrammed());
    advanceTo(30 * kMs);
    EXPECT_EQ(2u, g_rec.firedAt.size());
    EXPECT_TRUE(CapturedLog::instance().contains("remove_group: group"));
}

TEST_F(TimerTest, ACallbackArmsItsOneShotTimerAgain)
{
    keloTimer_t* timer = makeTimer(0);
    g_rec.rearm = timer;
    kelo_timerApi->arm(timer, 10, 0, nullptr);
    advanceTo(10 * kMs);
    // Arming inside the callback counts from 10 ms, the current time, and the end of the firing
    // must not disarm the one-shot again: 10 + 7 = 17.
    EXPECT_EQ(17 * kMs, g_fake.deadline);
    advanceTo(17 * kMs);
    EXPECT_EQ(2u, g_rec.firedAt.size());
    EXPECT_FALSE(g_fake.armed);
}

int g_lockCalls = 0;
bool g_mayFire = true;

TEST_F(TimerTest, GroupLockAndMayFireCheckGateTheCallback)
{
    struct Case
    {
        const char* label;
        bool mayFire;
        bool lockObtained;
        size_t fired;
    } cases[] = {
        {"lock obtained", true, true, 1},
        {"lock refused", true, false, 0},
        {"may not fire", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Static, because the lock lambda has to convert to a function pointer and so cannot
        // capture the loop's case.
        static bool s_lockObtained;
        s_lockObtained = c.lockObtained;
        g_mayFire = c.mayFire;
        g_lockCalls = 0;
        g_rec.firedAt.clear();
        keloTimerGroup_t* group = kelo_timerApi->createGroup(
            KELO_TIME_UNIT_MICROSECONDS, [](void*) { return g_mayFire; }, 1,
            [](void*) -> void* {
                ++g_lockCalls;
                // 0x10 is just a non-null handle, which the unlock callback expects back; null
                // means the lock was refused.
                return s_lockObtained ? reinterpret_cast<void*>(0x10) : nullptr;
            },
            [](void* handle) { EXPECT_EQ(reinterpret_cast<void*>(0x10), handle); }, nullptr);
        keloTimer_t* timer = makeTimer(0, group);
        kelo_timerApi->arm(timer, 500, 0, nullptr);
        // The clock runs on from case to case, so the step is relative; 1 ms is past the 500
        // microseconds armed.
        advanceTo(g_fake.now + kMs);
        EXPECT_EQ(c.fired, g_rec.firedAt.size());
        EXPECT_EQ(c.mayFire ? 1 : 0, g_lockCalls);
        EXPECT_FALSE(timer->armed) << "a one-shot is disarmed even when skipped";
        kelo_timerApi->destroyGroup(group);
    }
}

// ---------------------------------------------------------------------------
// The timer source thread on an injected clock: a sample OSIF whose time and
// timed waits follow a clock the test moves.

struct TimerFakeClock
{
    // One mutex and one condition variable guard the time and the posted flags, so a waiter can be
    // ended by either a post or a clock move without missing one.
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t now = 0;
    // Waits begun so far. A rise tells a test that the source thread has finished its work and is
    // back at a semaphore.
    int waitsEntered = 0;
};
TimerFakeClock g_timerClock;

struct FakeSemaphore
{
    // A flag, not a count: several posts before a wait wake it once.
    bool posted = false;
};

int fakeCreate(void** out, uint32_t initial)
{
    FakeSemaphore* semaphore = new FakeSemaphore;
    semaphore->posted = initial > 0;
    *out = semaphore;
    return 0;
}

int fakeDestroy(void* semaphore)
{
    delete static_cast<FakeSemaphore*>(semaphore);
    return 0;
}

int fakeWaitUntil(void* handle, int64_t seconds, int64_t nanoseconds)
{
    FakeSemaphore* semaphore = static_cast<FakeSemaphore*>(handle);
    uint64_t deadline = static_cast<uint64_t>(seconds) * 1000000000ull + static_cast<uint64_t>(nanoseconds);
    std::unique_lock<std::mutex> lock(g_timerClock.mutex);
    // Counted under the lock, which is not released until the wait below. A test that sees the new
    // count can move the clock at once, and the change will not be missed.
    ++g_timerClock.waitsEntered;
    g_timerClock.changed.notify_all();
    g_timerClock.changed.wait(lock, [&] { return semaphore->posted || g_timerClock.now >= deadline; });
    // A post wins over a deadline passed at the same time, and taking it clears the flag.
    bool posted = semaphore->posted;
    semaphore->posted = false;
    return posted ? 0 : KELO_WAIT_TIMEOUT;
}

int fakeWait(void* semaphore)
{
    // Waits without a practical limit: 9223372036 is the largest whole number of seconds whose
    // nanoseconds still fit in an int64_t, so the conversion above does not overflow.
    return fakeWaitUntil(semaphore, INT64_MAX / 1000000000ll, 0);
}

int fakePost(void* handle)
{
    std::lock_guard<std::mutex> guard(g_timerClock.mutex);
    static_cast<FakeSemaphore*>(handle)->posted = true;
    g_timerClock.changed.notify_all();
    return 0;
}

int fakeTime(int64_t* seconds, int64_t* nanoseconds)
{
    std::lock_guard<std::mutex> guard(g_timerClock.mutex);
    *seconds = static_cast<int64_t>(g_timerClock.now / 1000000000ull);
    *nanoseconds = static_cast<int64_t>(g_timerClock.now % 1000000000ull);
    return 0;
}

const keloSampleOsifApi_t kFakeOsif = [] {
    keloSampleOsifApi_t osif = kelo_sampleOsifApi;
    osif.semaphoreCreate = fakeCreate;
    osif.semaphoreDestroy = fakeDestroy;
    osif.semaphoreWait = fakeWait;
    osif.semaphorePost = fakePost;
    osif.semaphoreWaitUntil = fakeWaitUntil;
    osif.monotonicTime = fakeTime;
    return osif;
}();

void setClock(uint64_t now)
{
    std::lock_guard<std::mutex> guard(g_timerClock.mutex);
    g_timerClock.now = now;
    g_timerClock.changed.notify_all();
}

int waitsEntered()
{
    std::lock_guard<std::mutex> guard(g_timerClock.mutex);
    return g_timerClock.waitsEntered;
}

struct SinkCall
{
    uint64_t start, deadline, now;
};
std::mutex g_sinkMutex;
std::vector<SinkCall> g_sinkCalls;

size_t sinkCalls()
{
    std::lock_guard<std::mutex> guard(g_sinkMutex);
    return g_sinkCalls.size();
}

class TimerSourceTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        setClock(0);
        {
            std::lock_guard<std::mutex> guard(g_timerClock.mutex);
            g_timerClock.waitsEntered = 0;
        }
        g_sinkCalls.clear();
        // Last, so that the thread, once started, finds the clock and counters already reset.
        kelo_timerSourceInitialize(&kFakeOsif);
    }
    void TearDown() override
    {
        // The timers are taken down before the OSIF is replaced, since a running source thread
        // waits on the fake semaphores.
        kelo_timerUninitialize();
        kelo_timerSourceInitialize(nullptr);
        InfraFixture::TearDown();
    }
};

TEST_F(TimerSourceTest, WakesAtTheDeadlineOnlyAndStopsCleanly)
{
    const keloTimerSourceApi_t& source = kelo_timerSourceApiTable;
    ASSERT_EQ(0, source.setSink([](uint64_t start, uint64_t deadline, uint64_t now) {
        std::lock_guard<std::mutex> guard(g_sinkMutex);
        g_sinkCalls.push_back({start, deadline, now});
    }));
    // Setting a sink starts the thread; the first wait is the one with nothing armed.
    ASSERT_TRUE(KeloTest::waitUntil([] { return waitsEntered() >= 1; }));
    source.arm(0, 10 * kMs);
    ASSERT_TRUE(KeloTest::waitUntil([] { return waitsEntered() >= 2; }));

    // A wake-up before the deadline: the thread waits again without a call.
    setClock(8 * kMs);
    source.wake();
    ASSERT_TRUE(KeloTest::waitUntil([] { return waitsEntered() >= 3; }));
    EXPECT_EQ(0u, sinkCalls());

    setClock(12 * kMs);
    ASSERT_TRUE(KeloTest::waitUntil([] { return sinkCalls() == 1; }));
    {
        std::lock_guard<std::mutex> guard(g_sinkMutex);
        EXPECT_EQ(0u, g_sinkCalls[0].start);
        EXPECT_EQ(10 * kMs, g_sinkCalls[0].deadline);
        EXPECT_EQ(12 * kMs, g_sinkCalls[0].now);
    }
    EXPECT_EQ(0, source.setSink(nullptr));
    // Stopped: arming does nothing.
    source.arm(0, 0);
    EXPECT_EQ(1u, sinkCalls());
}

int g_periodicFired = 0;
std::mutex g_periodicMutex;

TEST_F(TimerSourceTest, PeriodicTimerOnTheSourceThreadDoesNotDrift)
{
    ASSERT_EQ(KELO_OK, kelo_timerInitialize(&kelo_timerSourceApiTable));
    g_periodicFired = 0;
    keloTimerGroup_t* group =
        kelo_timerApi->createGroup(KELO_TIME_UNIT_MILLISECONDS, nullptr, 0, nullptr, nullptr, nullptr);
    keloTimer_t* timer = kelo_timerApi->createTimer(
        group,
        [](keloTimerGroup_t*, keloTimer_t*, void*) {
            std::lock_guard<std::mutex> guard(g_periodicMutex);
            ++g_periodicFired;
        },
        1);
    ASSERT_EQ(KELO_OK, kelo_timerApi->arm(timer, 10, 0, nullptr));
    const uint64_t late[] = {13, 24, 36};
    for (int i = 0; i < 3; ++i) {
        // Taken before the clock moves, so the waits counted below belong to this firing.
        int waits = waitsEntered();
        setClock(late[i] * kMs);
        ASSERT_TRUE(KeloTest::waitUntil([&] {
            std::lock_guard<std::mutex> guard(g_periodicMutex);
            return g_periodicFired == i + 1;
        }));
        // Back in its wait: the sink has finished with the timer.
        ASSERT_TRUE(KeloTest::waitUntil([&] { return waitsEntered() > waits + 1; }));
        EXPECT_EQ(kelo_timerProgrammed(), timer);
        EXPECT_EQ(static_cast<uint64_t>(20 + 10 * i) * kMs, kelo_timerProgrammed()->deadline);
    }
    kelo_timerApi->destroyGroup(group);
}

} // namespace
