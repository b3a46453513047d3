// Graph lifecycle: start checks, commence failure and restart, stop and
// stopTryWait, and the conclusion's callback.
#include "TaskKit.h"

#include "muvra/Framework.h"
#include "muvra/MuvraGraph.h"
#include "muvra/MuvraState.h"
#include "muvra/TaskInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

class MuvraGraphLifecycle : public ::testing::Test
{
protected:
    // The framework is begun and ended around each test, so the bodies destroy their graph
    // themselves before TearDown runs.
    void SetUp() override { Muvra::begin(); }
    void TearDown() override { Muvra::end(); }
};

// Callers waiting for the graph of the task to conclude.
uint32_t waitersOf(Muvra::Task* task)
{
    // The count changes while other threads enter and leave their waits, so it is read under the
    // framework's mutex. The caller must not already hold that lock.
    FrameworkLock lock(MuvraState::require("waitersOf").mutex);
    return task->internal()->graph->waiterCount;
}

std::vector<uint32_t> lifecycleUpTo(uint32_t count)
{
    std::vector<uint32_t> sequence(count);
    std::iota(sequence.begin(), sequence.end(), 0u);
    return sequence;
}

TEST_F(MuvraGraphLifecycle, StartRefusesOpenPinsAndAMissingCallback)
{
    auto* src = new Kit::CountingSource("src", 0);
    auto* sink = new Kit::RecordingSink("sink");
    // No callback has been given yet either, so this message also shows that open pins are
    // reported before the missing callback.
    EXPECT_EQ("Muvra::start: Graph is not fully connected; finish connecting pins first. [src] [out] [out] "
              "-> is not "
              "connected\n",
              Kit::thrownText([&] { Muvra::start(src); }));
    Muvra::connect(src, "out", "out", "in", "in", sink);
    EXPECT_EQ("Muvra::start: conncludeCallback function is not provided.",
              Kit::thrownText([&] { Muvra::start(src); }));
    // A refused start must not leave the graph half started: both refusals above end in the
    // stopped state.
    EXPECT_EQ("stopped", sink->getGraphState());
    Muvra::destroy(src);
}

TEST_F(MuvraGraphLifecycle, FailedCommenceConcludesTheCommencedTasksInReverseAndTheGraphStartsLater)
{
    Kit::Journal journal;
    auto* src = new Kit::CountingSource("src", 40, true);
    auto* a = new Kit::PassThrough("a");
    auto* b = new Kit::PassThrough("b");
    auto* sink = new Kit::RecordingSink("sink");
    for (Kit::Hooks* hooks : std::vector<Kit::Hooks*>{src, a, b, sink})
        hooks->journal = &journal;
    Muvra::connect(src, "out", "out", "in", "in", a);
    Muvra::connect(a, "out", "out", "in", "in", b);
    Muvra::connect(b, "out", "out", "in", "in", sink);
    // One failure only. The second start below succeeds without this field being touched again.
    b->failCommence = 1;

    Kit::Conclusions conclusions;
    EXPECT_EQ("Exception in [b]::commence: boom",
              Kit::thrownText([&] { Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "run;"); }));
    EXPECT_EQ("stopped", src->getGraphState());
    // The failure reaches the caller as an exception from start, and the conclusion callback is
    // not called for it.
    EXPECT_EQ(0, conclusions.count());

    // Every task commenced before b is concluded, last first; nothing after b commenced.
    const std::vector<std::string> entries = journal.entries();
    const auto failed = std::find(entries.begin(), entries.end(), "commence b");
    // This has to be an ASSERT, because failed + 1 below would step past the end if the entry were
    // missing.
    ASSERT_NE(entries.end(), failed);
    std::vector<std::string> undo;
    // The expected list is derived from the journal, so the test does not prescribe the order of
    // commencing. With entries "commence src", "commence a", "commence b", the walk back from b
    // yields "conclude a", "conclude src". Comparing it with everything after the failure also
    // rules out further commences.
    for (auto it = failed; it != entries.begin();) {
        --it;
        undo.push_back("conclude " + it->substr(std::string("commence ").size()));
    }
    EXPECT_EQ(undo, std::vector<std::string>(failed + 1, entries.end()));

    // Once the cause is gone the graph starts and delivers everything.
    Muvra::start(src);
    ASSERT_TRUE(conclusions.waitForCount(1));
    EXPECT_FALSE(conclusions.lastError());
    EXPECT_EQ("run;", conclusions.lastText());
    EXPECT_EQ(lifecycleUpTo(40), sink->sequences());
    const std::vector<std::string> all = journal.entries();
    // Each task is concluded once per successful commence (b's first commence failed).
    for (const char* name : {"src", "a", "b", "sink"}) {
        const std::string task(name);
        // A failed commence is journalled too but has no conclude to match. For b that means two
        // commences, less the failed one, against one conclude.
        EXPECT_EQ(std::count(all.begin(), all.end(), "commence " + task) - (task == "b" ? 1 : 0),
                  std::count(all.begin(), all.end(), "conclude " + task))
            << name;
    }
    Muvra::destroy(src);
    EXPECT_EQ("", Muvra::outstandingMedia2string());
}

TEST_F(MuvraGraphLifecycle, TimedOutStopTryWaitWithdrawsAndConcurrentStopsShareOneConclusion)
{
    auto* src = new Kit::CountingSource("src", 1);
    auto* slow = new Kit::SlowTask("slow");
    auto* sink = new Kit::RecordingSink("sink");
    Muvra::connect(src, "out", "out", "in", "in", slow);
    Muvra::connect(slow, "out", "out", "in", "in", sink);
    Kit::Conclusions conclusions;
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
    // The stop attempts must begin while the slow task is inside its gate; otherwise the graph
    // could conclude before they time out.
    ASSERT_TRUE(Kit::waitUntil([&] { return slow->entered == 1; }));

    EXPECT_FALSE(Muvra::stopTryWait(src, 10));
    // Giving up ends only the caller's wait. The graph goes on concluding, and opening the gate is
    // enough to finish it without another stop.
    EXPECT_EQ("concluding", src->getGraphState());
    EXPECT_FALSE(Muvra::stopTryWait(sink, 0));
    slow->open();
    ASSERT_TRUE(conclusions.waitForCount(1));
    // The callback may be counted before the state reads "stopped", so the state is polled instead
    // of checked once.
    ASSERT_TRUE(Kit::waitUntil([&] { return src->getGraphState() == "stopped"; }));
    EXPECT_EQ((std::vector<uint32_t>{0}), sink->sequences());

    // The callers that gave up left no count and no waiter behind.
    slow->close();
    ASSERT_NO_THROW(Muvra::start(src));
    ASSERT_TRUE(Kit::waitUntil([&] { return slow->entered == 2; }));
    std::thread first([&] { Muvra::stop(src); });
    // The second stop goes through another task of the same graph. Whichever thread comes first,
    // both must return.
    std::thread second([&] { Muvra::stop(sink); });
    ASSERT_TRUE(Kit::waitUntil([&] { return src->getGraphState() == "concluding"; }));
    slow->open();
    first.join();
    second.join();
    // One conclusion for each of the two runs, although two callers stopped the second one.
    EXPECT_EQ(2, conclusions.count());
    EXPECT_EQ("stopped", src->getGraphState());
    Muvra::destroy(src);
}

TEST_F(MuvraGraphLifecycle, WaitReturnsWhenTheGraphConcludesByItself)
{
    auto* src = new Kit::CountingSource("src", 25, true);
    auto* sink = new Kit::RecordingSink("sink");
    Muvra::connect(src, "out", "out", "in", "in", sink);
    Kit::Conclusions conclusions;
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "L");
    Muvra::wait(sink);
    EXPECT_EQ("stopped", src->getGraphState());
    EXPECT_EQ(lifecycleUpTo(25), sink->sequences());
    // Labels accumulate over runs.
    sink->clear();
    // Passing "L" once more appends to the stored text, giving "LL"; it does not replace it.
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "L");
    Muvra::wait(src);
    EXPECT_EQ("LL", conclusions.lastText());
    Muvra::destroy(sink);
}

// A task whose commence waits for a gate and then fails.
class FailingCommence : public Kit::PassThrough
{
public:
    FailingCommence() : PassThrough("failing") {}
    void commence() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Only the first commence fails. Later calls return at once, which lets the same graph be
        // started again at the end of the test.
        if (failed)
            return;
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test can set released while commence is still blocked
        // here.
        changed.wait(lock, [this] { return released; });
        failed = true;
        throw "no device";
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool failed = false;
};

TEST_F(MuvraGraphLifecycle, AWaiterOfAGraphWhoseStartFailsIsReleased)
{
    auto* src = new Kit::CountingSource("src", 0);
    auto* failing = new FailingCommence();
    auto* sink = new Kit::RecordingSink("sink");
    Muvra::connect(src, "out", "out", "in", "in", failing);
    Muvra::connect(failing, "out", "out", "in", "in", sink);
    Kit::Conclusions conclusions;
    // Start blocks inside commence until the gate is released, so it needs a thread of its own.
    std::future<std::string> start = std::async(std::launch::async, [&] {
        return Kit::thrownText([&] { Muvra::start(src, &Kit::Conclusions::callback, &conclusions, ""); });
    });
    {
        std::unique_lock<std::mutex> lock(failing->mutex);
        ASSERT_TRUE(
            failing->changed.wait_for(lock, std::chrono::seconds(60), [&] { return failing->entered; }));
    }
    EXPECT_EQ("commencing", src->getGraphState());
    std::future<void> waiter = std::async(std::launch::async, [&] { Muvra::wait(sink); });
    // The gate stays shut until the waiter is counted. Otherwise wait might be called only after
    // the failure, find a stopped graph and prove nothing.
    ASSERT_TRUE(Kit::waitUntil([&] { return waitersOf(sink) == 1; })) << "the waiter never joined";
    {
        std::lock_guard<std::mutex> lock(failing->mutex);
        // Setting the flag under the mutex keeps the wake-up from falling between the predicate
        // check and the sleep in commence.
        failing->released = true;
    }
    failing->changed.notify_all();
    EXPECT_EQ("Exception in [failing]::commence: no device", start.get());
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ("stopped", src->getGraphState());
    // No waiter stays counted: the graph starts again.
    EXPECT_EQ("", Kit::thrownText([&] { Muvra::start(src); }));
    Muvra::destroy(src);
    // The failed start adds no conclusion; the single one belongs to the second run, which is over
    // once destroy has returned.
    EXPECT_EQ(1, conclusions.count());
}

} // namespace
