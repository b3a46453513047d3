#include "core/CMutex.h"
#include "core/CMutexLock.h"
#include "core/CThread.h"
#include "core/CThreadExitException.h"
#include "core/CWaitMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

class FunctionThread : public CThread
{
public:
    explicit FunctionThread(std::function<void()> body) : m_body(std::move(body)) {}
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// True when another thread can take the mutex right now.
bool freeForOtherThreads(CMutex& mutex)
{
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken) {
            mutex.unlock();
        }
    });
    other.join();
    return taken;
}

} // namespace

TEST(CThread, ExitCodeOfEachWayOfEnding)
{
    struct Case
    {
        const char* name;
        std::function<void()> body;
        uint32_t exitCode;
    };
    const Case cases[] = {
        {"returns", [] {}, 0},
        {"exit exception", [] { throw CThreadExitException(5); }, 5},
        {"other exception", [] { throw std::runtime_error("failed"); }, 0},
        {"non-standard exception", [] { throw 42; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionThread thread(c.body);
        EXPECT_FALSE(thread.isStarted());
        EXPECT_NE(thread.start(), CThread::Handle{});
        EXPECT_TRUE(thread.isStarted());
        thread.join();
        EXPECT_TRUE(thread.isStarted());
        EXPECT_EQ(thread.getExitCode(), c.exitCode);
        thread.join(); // a second join does nothing
    }
}

TEST(CThread, RestartKeepsTheLatestExitCode)
{
    std::atomic<int> runs{0};
    FunctionThread thread([&] {
        if (++runs == 1) {
            throw CThreadExitException(9);
        }
    });
    thread.start();
    thread.join();
    EXPECT_EQ(thread.getExitCode(), 9u);
    thread.start();
    thread.join();
    EXPECT_EQ(thread.getExitCode(), 0u);
    EXPECT_EQ(runs.load(), 2);
}

TEST(CMutex, RecursiveForItsOwnerOnly)
{
    CMutex mutex;
    {
        CMutexLock outer(mutex);
        {
            CMutexLock inner(mutex); // the owner locks again without blocking
            EXPECT_FALSE(freeForOtherThreads(mutex));
        }
        EXPECT_FALSE(freeForOtherThreads(mutex)); // still held once

        // Another thread cannot release it.
        std::thread foreign([&] { mutex.unlock(); });
        foreign.join();
        EXPECT_FALSE(freeForOtherThreads(mutex));
    }
    EXPECT_TRUE(freeForOtherThreads(mutex));
}

TEST(CWaitMutex, NotifyWithoutWaiterReleasesTheNextWaitOnly)
{
    using Clock = std::chrono::steady_clock;
    CWaitMutex mutex;
    mutex.notify();
    mutex.notifyAll(); // the event is set once, not counted

    mutex.lock();
    const auto start = Clock::now();
    mutex.wait(60000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)); // returned on the stored notification
    EXPECT_FALSE(freeForOtherThreads(mutex));                  // and holds the mutex again

    const auto second = Clock::now();
    mutex.wait(50); // the event was reset: only the time limit ends this wait
    EXPECT_GE(Clock::now() - second, std::chrono::milliseconds(50));
    mutex.unlock();
    EXPECT_TRUE(freeForOtherThreads(mutex));
}

TEST(CWaitMutex, WaitReleasesTheMutexForTheNotifier)
{
    CWaitMutex mutex;
    bool waiting = false; // guarded by mutex
    bool woken = false;
    std::thread waiter([&] {
        CMutexLock lock(mutex);
        waiting = true;
        mutex.wait();
        woken = true;
    });
    // The notifier can only see the flag once the waiter has let go of the mutex.
    for (bool seen = false; !seen;) {
        CMutexLock lock(mutex);
        seen = waiting;
        if (seen) {
            mutex.notify();
        } else {
            std::this_thread::yield();
        }
    }
    waiter.join();
    EXPECT_TRUE(woken);
}
