// Mutex, semaphore, clock and text helpers of the framework's OS layer.
#include "muvra/Mutex.h"
#include "muvra/Semaphore.h"
#include "muvra/StopWatch.h"
#include "muvra/StringFormat.h"
#include "muvra/StringHelpers.h"
#include "muvra/TimeHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Tries the lock from a new thread, because the mutex is reentrant and tryLock on the owning
// thread would succeed. A lock that was obtained is released on that same thread, so the mutex is
// left as it was found. The join also makes the plain bool readable without a race.
bool tryLockElsewhere(Tolm::Mutex& mutex)
{
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken)
            mutex.unlock();
    });
    other.join();
    return taken;
}

// Returns the text of a std::string thrown by the action; other exception types pass through.
std::string tolmSyncThrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::string& text) {
        return text;
    }
    return "(nothing thrown)";
}

} // namespace

TEST(TolmMutex, ReentrantAndOwnedByItsThread)
{
    Tolm::Mutex mutex("Scheduler::mtxThreads", false);
    // This thread takes the mutex three times, twice by lock and once by tryLock, and so has to
    // unlock it three times before another thread can have it.
    EXPECT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_FALSE(tryLockElsewhere(mutex));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(tryLockElsewhere(mutex)) << "still held once";

    std::string foreign;
    // The exception is caught inside the other thread, since one that left the thread's function
    // would end the process. The failed unlock must not touch the count: the owner's last unlock
    // below still succeeds.
    std::thread other([&] { foreign = tolmSyncThrownText([&] { mutex.unlock(); }); });
    other.join();
    EXPECT_EQ(foreign,
              "Tolm::Mutex::unlock: Failed for mutex [Scheduler::mtxThreads]; thread did not lock the "
              "mutex first?");

    EXPECT_TRUE(mutex.unlock());
    EXPECT_TRUE(tryLockElsewhere(mutex));
    // With the count at zero, the former owner gets the same error as a foreign thread.
    EXPECT_EQ(tolmSyncThrownText([&] { mutex.unlock(); }),
              "Tolm::Mutex::unlock: Failed for mutex [Scheduler::mtxThreads]; thread did not lock the mutex "
              "first?");

    std::lock_guard<Tolm::Mutex> guard(mutex);
    EXPECT_FALSE(tryLockElsewhere(mutex));
}

TEST(TolmMutex, NamedMutexesShareOneLockAnonymousOnesDoNot)
{
    // With true as second argument, objects of equal name share one lock. The name "unnamed" is
    // the exception: each such object has a lock of its own.
    Tolm::Mutex first("TolmTest.Shared", true);
    Tolm::Mutex second("TolmTest.Shared", true);
    Tolm::Mutex unnamedA("unnamed", true);
    Tolm::Mutex unnamedB("unnamed", true);

    std::lock_guard<Tolm::Mutex> guardFirst(first);
    std::lock_guard<Tolm::Mutex> guardUnnamed(unnamedA);
    EXPECT_FALSE(tryLockElsewhere(second));
    EXPECT_TRUE(tryLockElsewhere(unnamedB));

    Tolm::Mutex empty("", false);
    // A null name is treated like an empty one, as the empty brackets in both messages show.
    Tolm::Mutex null(nullptr, false);
    EXPECT_EQ(tolmSyncThrownText([&] { empty.unlock(); }),
              "Tolm::Mutex::unlock: Failed for mutex []; thread did not lock the mutex first?");
    EXPECT_EQ(tolmSyncThrownText([&] { null.unlock(); }),
              "Tolm::Mutex::unlock: Failed for mutex []; thread did not lock the mutex first?");
}

TEST(TolmSemaphore, CountsAndLimits)
{
    EXPECT_EQ(tolmSyncThrownText([] { Tolm::Semaphore(""); }), "Tolm::Semaphore: Name is empty.");

    Tolm::Semaphore semaphore("semJobs");
    // A new semaphore starts at zero, so nothing can be taken before the first post.
    EXPECT_FALSE(semaphore.tryWait(0));
    EXPECT_FALSE(semaphore.tryWait(20)) << "nobody posts";
    EXPECT_TRUE(semaphore.post(3));
    // The three counts posted are used up by this wait and the two polls after it; the next poll
    // finds none.
    EXPECT_TRUE(semaphore.wait());
    EXPECT_TRUE(semaphore.tryWait(0));
    EXPECT_TRUE(semaphore.tryWait(0));
    EXPECT_FALSE(semaphore.tryWait(0));

    // The count is zero here, so this post fills it exactly to its limit and one more is refused.
    EXPECT_TRUE(semaphore.post(Tolm::Semaphore::kMaxCount));
    EXPECT_EQ(tolmSyncThrownText([&] { semaphore.post(1); }), "Tolm::Semaphore::post(1): Failed.");
    // The amount lies above the signed 32-bit range and has to appear in the message as an
    // unsigned number.
    EXPECT_EQ(tolmSyncThrownText([&] { semaphore.post(4000000000u); }),
              "Tolm::Semaphore::post(4000000000): Failed.");
    // Taking one count makes room for exactly the one posted next.
    EXPECT_TRUE(semaphore.tryWait(0)) << "a refused post changes nothing";
    EXPECT_TRUE(semaphore.post(1));
}

TEST(TolmSemaphore, PostReleasesWaitingThreads)
{
    Tolm::Semaphore semaphore("ThreadContext::semOutput0");
    std::atomic<int> passed{0};
    std::thread waiter1([&] {
        semaphore.wait();
        ++passed;
    });
    std::thread waiter2([&] {
        // The time-out of ten minutes is far longer than the test needs, so in practice only the
        // post ends this wait.
        if (semaphore.tryWait(600000))
            ++passed;
    });
    // One post of two has to release both threads, whether they already wait or only arrive later.
    semaphore.post(2);
    waiter1.join();
    waiter2.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_FALSE(semaphore.tryWait(0));
}

TEST(TolmSemaphore, LosesNoPostBetweenManyThreads)
{
    // Posters and takers race through the spin and the sleep paths: every
    // count posted is taken exactly once and no taker stays asleep.
    Tolm::Semaphore semaphore("semJobs");
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Even takers block without a limit; odd ones poll with time-outs of 1, 2 and 3 ms
                // in turn, so that expiring waits race with posts.
                if (t % 2 == 0)
                    semaphore.wait();
                else
                    while (!semaphore.tryWait(1 + i % 3)) {
                    }
                ++taken;
            }
        });
        threads.emplace_back([&, t] {
            // The first poster posts two counts at a time.
            const uint32_t step = t == 0 ? 2 : 1;
            // Poster 0 makes 10000 posts of two, the others 20000 posts of one, so each supplies
            // the 20000 counts that one taker uses. kRounds must stay divisible by step, or the
            // last post would add too much.
            for (int i = 0; i < kRounds; i += step)
                semaphore.post(step);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A lost count would already have left a taker waiting and a join hanging; the poll below
    // catches a surplus.
    EXPECT_EQ(taken.load(), kThreads * kRounds);
    EXPECT_FALSE(semaphore.tryWait(0));
}

TEST(TolmSemaphore, TimedWaitLastsItsTimeOut)
{
    Tolm::Semaphore semaphore("semJobs");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.tryWait(30));
    // Only the lower bound is checked, since a busy machine may wake the thread later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(TolmStopWatch, LapsAndTotals)
{
    EXPECT_EQ(Tolm::StopWatch::ticksPerMicrosecond, 1000.0);
    int64_t before = Tolm::StopWatch::now();
    int64_t ticks = Tolm::StopWatch::ticks();
    int64_t after = Tolm::StopWatch::now();
    // ticks() runs at 1000 per microsecond, so it is scaled down to compare with now(). Adding 0.5
    // before the cast rounds: 2600 ticks become 3.1 and then 3.
    int64_t fromTicks = static_cast<int64_t>(ticks / Tolm::StopWatch::ticksPerMicrosecond + 0.5);
    EXPECT_LE(before, fromTicks);
    EXPECT_LE(fromTicks, after);

    Tolm::StopWatch watch; // running from here
    EXPECT_GE(Tolm::busyWait(1000), 1000);
    int64_t first = watch.elapsed();
    EXPECT_GE(first, 1000);
    int64_t lap = watch.stop(); // the lap since elapsed() restarted it
    EXPECT_GE(lap, 0);
    // elapsed() on a running watch adds the lap to the total and starts a new one, so the total is
    // the sum of both readings.
    int64_t stopped = watch.elapsed();
    EXPECT_EQ(stopped, first + lap);
    EXPECT_EQ(watch.stop(), 0) << "stopping a stopped watch";
    Tolm::busyWait(200);
    EXPECT_EQ(watch.elapsed(), stopped) << "a stopped watch does not count";

    watch.start();
    // Read before reset(), so the time since then is an upper bound for the restarted watch.
    // Without the clearing, the earlier total of at least 1000 microseconds would be added on top.
    int64_t resetAt = Tolm::StopWatch::now();
    watch.reset();
    Tolm::busyWait(300);
    int64_t afterReset = watch.elapsed();
    EXPECT_GE(afterReset, 300) << "reset keeps a running watch running";
    EXPECT_LE(afterReset, Tolm::StopWatch::now() - resetAt) << "reset clears the total";
    watch.stop();
    watch.reset();
    EXPECT_EQ(watch.elapsed(), 0);
}

TEST(TolmStringf, FormatsLp64TypesAndCutsLongTexts)
{
    EXPECT_EQ(stringf(nullptr), "");
    EXPECT_EQ(stringf("%s", ""), "");
    // The limits of each type, and 1 << 40 for size_t, would come out wrong if an argument were
    // read with 32 bits.
    EXPECT_EQ(stringf("%" PRIu64 " %" PRId64 " %zu %u %d", std::numeric_limits<uint64_t>::max(),
                      std::numeric_limits<int64_t>::min(), static_cast<size_t>(1) << 40,
                      std::numeric_limits<uint32_t>::max(), -7),
              "18446744073709551615 -9223372036854775808 1099511627776 4294967295 -7");
    EXPECT_EQ(stringf("%p", static_cast<void*>(nullptr)), "(nil)");
    EXPECT_EQ(stringf("[%s]::process: %.1f", "Task", 2.5), "[Task]::process: 2.5");

    // 4999 characters are the longest text that passes whole. Longer ones are cut there without an
    // exception, which also drops the "!" in the last case.
    std::string long4999(4999, 'a');
    EXPECT_EQ(stringf("%s", long4999.c_str()), long4999);
    std::string long5000(5000, 'b');
    EXPECT_EQ(stringf("%s", long5000.c_str()), long5000.substr(0, 4999));
    std::string long70000(70000, 'c');
    EXPECT_EQ(stringf("%s!", long70000.c_str()), long70000.substr(0, 4999));
}

TEST(TolmStrings, ReplaceAll)
{
    struct Case
    {
        const char* pattern;
        const char* replacement;
        const char* text;
        const char* expected;
    };
    // Matches are taken from the left and do not overlap: "aaaaa" holds "aa" twice and keeps one
    // "a", giving "bba". A null replacement deletes the matches; a null or empty pattern leaves
    // the text unchanged.
    const Case cases[] = {
        {"ab", "x", "abcab", "xcx"},       {"ab", "x", "cdc", "cdc"},     {"aa", "b", "aaaaa", "bba"},
        {"a", "long", "aXa", "longXlong"}, {"ab", nullptr, "abcab", "c"}, {nullptr, "x", "abc", "abc"},
        {"", "x", "abc", "abc"},           {"ab", "x", "", ""},
    };
    for (const Case& c : cases) {
        char* result = Tolm::replaceAll(c.pattern, c.replacement, c.text);
        ASSERT_NE(result, nullptr) << c.text;
        EXPECT_STREQ(result, c.expected) << c.text;
        // The result is a new buffer even when nothing was replaced, so the caller can and must
        // free it.
        EXPECT_NE(result, c.text);
        std::free(result);
    }
    EXPECT_EQ(Tolm::replaceAll("a", "b", nullptr), nullptr);
}

TEST(TolmStrings, CaseAndWidth)
{
    EXPECT_EQ(Tolm::toLower("MuVrA_07"), "muvra_07");
    std::string text = "ABC def";
    Tolm::toLowerInPlace(text);
    EXPECT_EQ(text, "abc def");

    // 0xE9 and 0xFF are negative where char is signed; a plain conversion would turn 0xE9 into
    // 0xFFFFFFE9.
    const std::string bytes("a\xE9\x01\xFF", 4);
    std::wstring wide = Tolm::widen(bytes);
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xE9), wchar_t(0x01), wchar_t(0xFF)})) << "no sign extension";
    EXPECT_EQ(Tolm::narrow(wide), bytes);
    // The low byte of 0x1F600 is zero, so the expected string needs its explicit length of 1;
    // without it, it would be empty.
    EXPECT_EQ(Tolm::narrow(std::wstring{wchar_t(0x1F600)}), std::string("\x00", 1)) << "low byte kept";
}
