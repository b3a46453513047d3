#include "core/CustomEventObject.h"
#include "core/CustomEvent.h"
#include "core/CustomEventInvoker.h"
#include "core/Exception.h"
#include "core/PostObject.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Utilities::CustomEventObject;

namespace {

class WorkEvent : public Utilities::CustomEvent<WorkEvent>
{
};

std::atomic<int> g_objectsAlive{0};
std::atomic<int> g_workRuns{0};

// Records where its work ran and writes a result; may throw or block.
template <class Base> class RecordingWork : public Base
{
public:
    explicit RecordingWork(int input, bool throws = false) : m_input(input), m_throws(throws)
    {
        g_objectsAlive.fetch_add(1);
    }
    ~RecordingWork() override { g_objectsAlive.fetch_sub(1); }

    std::atomic<int> runs{0};
    QThread* ranIn = nullptr;
    int result = 0;
    std::function<void()> during;

protected:
    void run() override
    {
        runs.fetch_add(1);
        g_workRuns.fetch_add(1);
        ranIn = QThread::currentThread();
        if (during)
            during();
        if (m_throws)
            throw Utilities::Exception("work failed on purpose");
        result = m_input * 2;
    }

private:
    int m_input;
    bool m_throws;
};
using Work = RecordingWork<CustomEventObject>;
using PostWork = RecordingWork<Utilities::PostObject>;

QThread* customEventObjectGuiThread()
{
    return QCoreApplication::instance()->thread();
}

// Runs the GUI event loop, deferred deletions included, until the condition
// holds or only a hang would have kept it from holding.
bool runGuiUntil(const std::function<bool()>& condition)
{
    return QxTest::processEventsUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        30000);
}

long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// True while the thread sleeps in the kernel (on a lock or a condition),
// read from its state in /proc.
bool threadIsSleeping(long threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

class CustomEventObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runGuiUntil([] { return g_objectsAlive.load() == 0; }));
    }
    void TearDown() override
    {
        CustomEventObject::setShutdownStarted(false);
        EXPECT_TRUE(runGuiUntil([] { return g_objectsAlive.load() == 0; })) << "work objects leaked";
    }
};

} // namespace

TEST_F(CustomEventObjectTest, WorkRunsOnGuiThreadAndWaitersSeeResults)
{
    constexpr int kWaiters = 4;
    std::vector<std::thread> waiters;
    std::atomic<int> finished{0};
    std::vector<int> results(kWaiters, -1);
    std::vector<QThread*> ranIn(kWaiters, nullptr);
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            auto work = CustomEventObject::create<Work>(i + 1);
            work->post(new WorkEvent);
            if (work->waitForDone() && work->isDone()) {
                results[i] = work->result;
                ranIn[i] = work->ranIn;
            }
            finished.fetch_add(1);
        });
    }
    EXPECT_TRUE(runGuiUntil([&] { return finished.load() == kWaiters; }));
    for (std::thread& t : waiters)
        t.join();
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_EQ(results[i], (i + 1) * 2);
        EXPECT_EQ(ranIn[i], customEventObjectGuiThread());
    }
}

TEST_F(CustomEventObjectTest, ThrowingWorkReturnsNormallyOrWithItsText)
{
    bool plainDone = false;
    bool postDone = false, postSucceeded = true, okSucceeded = false;
    std::string postText = "unset", okText = "unset";
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        auto plain = CustomEventObject::create<Work>(1, true);
        plain->post(new WorkEvent);
        plainDone = plain->waitForDone();

        auto failing = CustomEventObject::create<PostWork>(1, true);
        failing->post(new WorkEvent);
        postDone = failing->waitForDone() && failing->isFinished();
        postSucceeded = failing->isSucceeded();
        postText = failing->getErrorText();

        auto ok = CustomEventObject::create<PostWork>(3);
        ok->post(new WorkEvent);
        if (ok->waitForDone()) {
            okSucceeded = ok->isSucceeded() && ok->result == 6;
            okText = ok->getErrorText();
        }
        finished.store(true);
    });
    EXPECT_TRUE(runGuiUntil([&] { return finished.load(); }));
    waiter.join();
    EXPECT_TRUE(plainDone);
    EXPECT_TRUE(postDone);
    EXPECT_FALSE(postSucceeded);
    EXPECT_EQ(postText, "work failed on purpose");
    EXPECT_TRUE(okSucceeded);
    EXPECT_EQ(okText, "");
}

TEST_F(CustomEventObjectTest, OnGuiThreadTheWorkRunsAtOnce)
{
    ASSERT_TRUE(Utilities::isMainThread());
    auto work = CustomEventObject::create<PostWork>(5);
    work->post(new WorkEvent);
    EXPECT_TRUE(work->isDone());
    EXPECT_TRUE(work->waitForDone());
    EXPECT_TRUE(work->isSucceeded());
    EXPECT_EQ(work->result, 10);
    EXPECT_EQ(work->ranIn, customEventObjectGuiThread());

    // Posting twice does not run the work twice.
    work->post(new WorkEvent);
    EXPECT_EQ(work->runs.load(), 1);
}

TEST_F(CustomEventObjectTest, WaiterGivesUpAtShutdownAndLateDeliveryOnlyFrees)
{
    QxTest::Gate posted;
    std::atomic<int> waited{-1};
    std::atomic<int> runs{0};
    const int runsBefore = g_workRuns.load();
    std::thread waiter([&] {
        auto work = CustomEventObject::create<Work>(1);
        work->post(new WorkEvent);
        posted.open();
        waited.store(work->waitForDone() ? 1 : 0);
        runs.store(work->runs.load());
    });
    // The GUI thread does not run its event loop until the waiter gave up.
    const bool wasPosted = posted.wait();
    CustomEventObject::setShutdownStarted(true);
    waiter.join();
    ASSERT_TRUE(wasPosted);
    EXPECT_EQ(waited.load(), 0);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(g_objectsAlive.load(), 1); // the event still refers to it

    // The late event frees the object without running the work (the work
    // would touch freed memory under the sanitizer if the object were gone).
    EXPECT_TRUE(runGuiUntil([] { return g_objectsAlive.load() == 0; }));
    EXPECT_EQ(g_workRuns.load(), runsBefore);

    // Posting after shutdown began: nothing is posted, the object is freed by
    // the waiter's handle on its own thread.
    std::thread late([&] {
        auto work = CustomEventObject::create<Work>(1);
        work->post(new WorkEvent);
        waited.store(work->waitForDone() ? 1 : 0);
    });
    late.join();
    EXPECT_EQ(waited.load(), 0);
    EXPECT_EQ(g_objectsAlive.load(), 0);
}

// The waiter begins to wait only once the work runs and shutdown has begun,
// and the work goes on until the waiter, having seen both, waits for it.
TEST_F(CustomEventObjectTest, WorkThatHasStartedIsWaitedForDespiteShutdown)
{
    std::atomic<long> waiterThread{0};
    QxTest::Gate running;
    std::atomic<bool> waiting{false};
    std::atomic<int> waited{-1};
    std::atomic<int> result{0};
    bool waitedWhileRunning = false;
    std::thread waiter([&] {
        waiterThread.store(currentThreadId());
        auto work = CustomEventObject::create<Work>(21);
        work->during = [&] {
            CustomEventObject::setShutdownStarted(true);
            running.open();
            // Blocked in waitForDone, the waiter has looked at the switch
            // with the work running and stays; it must not return.
            const bool seen = QxTest::waitUntil(
                [&] { return waited.load() != -1 || (waiting.load() && threadIsSleeping(waiterThread.load())); },
                std::chrono::seconds(30));
            waitedWhileRunning = seen && waited.load() == -1;
        };
        work->post(new WorkEvent);
        // A work that never ran leaves waited at -1, which fails the test.
        if (running.wait()) {
            waiting.store(true);
            waited.store(work->waitForDone() ? 1 : 0);
            result.store(work->result);
        }
    });
    EXPECT_TRUE(runGuiUntil([&] { return waited.load() != -1; }));
    waiter.join();
    EXPECT_TRUE(waitedWhileRunning);
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ(result.load(), 42);
}
