#include "core/CMutex.h"
#include "core/CMutexLock.h"
#include "core/CThread.h"
#include "core/CThreadExitException.h"
#include "core/CWaitMutex.h"

#include "support/Gate.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

TEST(CThread, DestructorWaitsForAThreadThatWasNotJoined)
{
    // The thread can only end once the derived object's destructor has run:
    // a destructor that let it go on would return before it ended.
    class Worker : public CThread
    {
    public:
        Worker(QxTest::Gate& release, std::atomic<int>& running, std::atomic<int>& ended)
            : m_release(release), m_running(running), m_ended(ended)
        {
        }
        ~Worker() override { m_release.open(); }
        void run() override
        {
            // Nothing of the derived object is touched once it is being destroyed.
            QxTest::Gate& release = m_release;
            std::atomic<int>& ended = m_ended;
            ++m_running;
            release.wait();
            ++ended;
        }

    private:
        QxTest::Gate& m_release;
        std::atomic<int>& m_running;
        std::atomic<int>& m_ended;
    };
    QxTest::LogCapture log;
    for (const int starts : {1, 2}) {
        SCOPED_TRACE(starts);
        QxTest::Gate release;
        std::atomic<int> running{0};
        std::atomic<int> ended{0};
        auto worker = std::make_unique<Worker>(release, running, ended);
        for (int i = 0; i < starts; ++i)
            ASSERT_NE(worker->start(), CThread::Handle{});
        // Destroyed while its threads are inside run.
        while (running.load() < starts)
            std::this_thread::yield();
        worker.reset();
        EXPECT_EQ(ended.load(), starts); // a second start's earlier thread too
    }
    EXPECT_EQ(log.count("WARN  - CThread::~CThread: the thread was not joined; waiting for it to end"), 3u);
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

TEST(CWaitMutex, NotifyAllWakesEveryWaiter)
{
    const int kWaiters = 4;
    CWaitMutex mutex;
    int waiting = 0; // guarded by mutex
    std::mutex wokenMutex;
    std::condition_variable wokenChanged;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            CMutexLock lock(mutex);
            ++waiting;
            mutex.wait();
            std::lock_guard<std::mutex> guard(wokenMutex);
            ++woken;
            wokenChanged.notify_all();
        });
    }
    // Each waiter lets go of the mutex only inside its wait.
    for (bool all = false; !all;) {
        CMutexLock lock(mutex);
        all = waiting == kWaiters;
        if (all) {
            mutex.notifyAll();
        } else {
            std::this_thread::yield();
        }
    }
    bool all = false;
    {
        std::unique_lock<std::mutex> lock(wokenMutex);
        all = wokenChanged.wait_for(lock, std::chrono::seconds(30), [&] { return woken == kWaiters; });
        EXPECT_TRUE(all) << woken << " of " << kWaiters << " woken";
    }
    // Release any waiter left behind so the threads can be joined.
    while (!all) {
        mutex.notify();
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(wokenMutex);
        all = woken == kWaiters;
    }
    for (auto& waiter : waiters)
        waiter.join();

    // The broadcast was not kept: the next wait runs into its time limit.
    mutex.lock();
    const auto start = std::chrono::steady_clock::now();
    mutex.wait(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    mutex.unlock();
}
