// Running graphs: stage order under several workers, failures of process and
// push, and back-pressure under the input-pin queue limit.
#include "TaskKit.h"

#include "muvra/Framework.h"
#include "muvra/OneD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class MuvraScheduling : public ::testing::Test
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override { Muvra::end(); }
};

std::vector<uint32_t> schedulingUpTo(uint32_t count)
{
    std::vector<uint32_t> sequence(count);
    std::iota(sequence.begin(), sequence.end(), 0u);
    return sequence;
}

TEST_F(MuvraScheduling, StagesArriveInOrderUnderOneToEightWorkersWithRandomDelays)
{
    // With more workers than tasks, most process jobs find an earlier stage
    // of their group still running and are left for the worker finishing it.
    const std::vector<std::pair<unsigned, bool>> runs = {{1, false}, {2, false}, {4, false}, {4, true}, {8, false}};
    for (const auto& run : runs) {
        const unsigned workers = run.first;
        SCOPED_TRACE(testing::Message() << workers << " workers, thread-coherent " << run.second);
        Muvra::setNumThreads(workers);
        Muvra::setThreadCoherentScheduling(run.second);
        // src -> a -> b -> join.a ; a -> c -> join.b ; join -> sink
        const uint32_t count = 120;
        auto* src = new Kit::CountingSource("src", count, true);
        auto* a = new Kit::PassThrough("a", 1, 150);
        auto* b = new Kit::PassThrough("b", 1, 300);
        auto* c = new Kit::PassThrough("c", 1, 100);
        auto* join = new Kit::TwoPinJoin("join");
        auto* sink = new Kit::RecordingSink("sink", 200);
        Muvra::connect(src, "out", "out", "in", "in", a);
        Muvra::connect(a, "out", "out", "in", "in", b);
        Muvra::connect(a, "out", "out", "in", "in", c);
        Muvra::connect(b, "out", "out", "a", "in", join);
        Muvra::connect(c, "out", "out", "b", "in", join);
        Muvra::connect(join, "out", "out", "in", "in", sink);
        Kit::Conclusions conclusions;
        Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
        ASSERT_TRUE(conclusions.waitForCount(1));
        EXPECT_FALSE(conclusions.lastError()) << conclusions.lastText();
        EXPECT_EQ(schedulingUpTo(count), sink->sequences());
        EXPECT_EQ(0, join->mismatches.load());
        // The task statistics keep the last two seconds: a slow run (under a
        // thread checker) keeps only its later samples, never more than one
        // per item.
        const unsigned long samples = (unsigned long)a->getStats()->count();
        EXPECT_GT(samples, 0ul);
        EXPECT_LE(samples, (unsigned long)count);
        Muvra::destroy(src);
        EXPECT_EQ("", Muvra::outstandingMedia2string());
    }
}

TEST_F(MuvraScheduling, ThrowingProcessConcludesBadlyAndTheGraphRunsAgainAfterwards)
{
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        Muvra::setNumThreads(workers);
        auto* src = new Kit::CountingSource("src", 60, true);
        auto* thrower = new Kit::ThrowingTask("thrower", 5);
        auto* sink = new Kit::RecordingSink("sink", 50);
        Muvra::connect(src, "out", "out", "in", "in", thrower);
        Muvra::connect(thrower, "out", "out", "in", "in", sink);
        Kit::Conclusions conclusions;
        Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "first;");
        ASSERT_TRUE(conclusions.waitForCount(1));
        EXPECT_TRUE(conclusions.lastError());
        EXPECT_EQ("first;[thrower]::process: boom\n", conclusions.lastText());
        ASSERT_TRUE(Kit::waitUntil([&] { return src->getGraphState() == "stopped"; }));
        // Nothing the failing process pushed, and nothing after it, arrives.
        const std::vector<uint32_t> before = sink->sequences();
        EXPECT_LE(before.size(), 5u);
        EXPECT_EQ(schedulingUpTo((uint32_t)before.size()), before);

        // A new start begins with clean stage tables.
        thrower->throwAt = -1;
        sink->clear();
        Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "second;");
        ASSERT_TRUE(conclusions.waitForCount(2));
        EXPECT_FALSE(conclusions.lastError()) << conclusions.lastText();
        EXPECT_EQ(schedulingUpTo(60), sink->sequences());

        Muvra::destroy(thrower);
        EXPECT_EQ("", Muvra::outstandingMedia2string());
    }
}

// Passes every item on, but holds the item with sequence 1 until released.
class HoldingTask : public Muvra::Task
{
public:
    explicit HoldingTask(const std::string& name) : Task(name, "HoldingTask", false)
    {
        addInputPin("in", "in", "Kit");
        addOutputPin("out", "out", "Kit");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context) override
    {
        if (static_cast<Kit::Item*>(media[0])->sequence == 1) {
            holding.store(true);
            Kit::waitUntil([this] { return released.load(); });
        }
        context->push("out", "out", media[0]);
        Muvra::endMediaUsage(media[0]);
        return true;
    }
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
};

// Throws "boom" on its first item once the holding task holds its second.
class FailingFirst : public Muvra::Task
{
public:
    FailingFirst(const std::string& name, HoldingTask& holder) : Task(name, "FailingFirst", false), m_holder(holder)
    {
        addInputPin("in", "in", "Kit");
        addOutputPin("out", "out", "Kit");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context) override
    {
        ++calls;
        const bool first = static_cast<Kit::Item*>(media[0])->sequence == 0;
        if (first)
            Kit::waitUntil([this] { return m_holder.holding.load(); });
        else
            context->push("out", "out", media[0]);
        Muvra::endMediaUsage(media[0]);
        if (first)
            throw std::string("boom");
        return true;
    }
    std::atomic<int> calls{0};

private:
    HoldingTask& m_holder;
};

TEST_F(MuvraScheduling, ABadConclusionEndsTheJobsPlacedBehindTheFailedStage)
{
    // The holding task places its second item in the failing task's group
    // only once the graph concludes badly, behind the stage whose process
    // failed: that job ends without calling the task, and so does the job of
    // the third item, which waited for the holding task's second stage.
    for (unsigned workers : {2u, 8u}) {
        SCOPED_TRACE(workers);
        Muvra::setNumThreads(workers);
        auto* src = new Kit::CountingSource("src", 3);
        auto* hold = new HoldingTask("hold");
        auto* fail = new FailingFirst("fail", *hold);
        auto* sink = new Kit::RecordingSink("sink");
        Muvra::connect(src, "out", "out", "in", "in", hold);
        Muvra::connect(hold, "out", "out", "in", "in", fail);
        Muvra::connect(fail, "out", "out", "in", "in", sink);
        Kit::Conclusions conclusions;
        Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
        ASSERT_TRUE(Kit::waitUntil([&] { return src->getGraphState() == "concludingBadly"; }));
        EXPECT_EQ(0, conclusions.count());
        hold->released.store(true);
        ASSERT_TRUE(conclusions.waitForCount(1));
        EXPECT_TRUE(conclusions.lastError());
        EXPECT_EQ("[fail]::process: boom\n", conclusions.lastText());
        EXPECT_EQ(1, fail->calls.load());
        EXPECT_TRUE(sink->sequences().empty());
        Muvra::destroy(src);
        EXPECT_EQ("", Muvra::outstandingMedia2string());
    }
}

// A source whose one produce call runs the given push.
class PushingSource : public Muvra::TaskSource
{
public:
    PushingSource(std::function<void(ThreadContext*)> pushes)
        : TaskSource("pusher", "PushingSource"), m_pushes(std::move(pushes))
    {
        addOutputPin("out", "out", "Image_Raw");
        addOutputPin("any", "any", "");
    }
    void commence() override { suggestProduction(); }
    void conclude() override {}
    bool produce(ThreadContext* context) override
    {
        m_pushes(context);
        return false;
    }

private:
    std::function<void(ThreadContext*)> m_pushes;
};

TEST_F(MuvraScheduling, PushFailuresConcludeTheGraphBadlyWithTheirTexts)
{
    struct Case
    {
        std::function<void(ThreadContext*)> pushes;
        std::string text; // empty: the graph concludes normally
        size_t delivered;
    };
    const auto pushItem = [](ThreadContext* context, const char* group, const char* pin, const char* type) {
        Kit::Item* item = Kit::newItem(7, type);
        try {
            context->push(group, pin, item);
        } catch (...) {
            Muvra::endMediaUsage(item);
            throw;
        }
        Muvra::endMediaUsage(item);
    };
    const std::vector<Case> cases = {
        {[](ThreadContext* c) { c->push("out", "out", nullptr); },
         "[pusher]::produce: Muvra::Task: The \"PushingSource\" task \"pusher\" tried to push a null media "
         "on output "
         "pin \"out\".",
         0},
        {[&](ThreadContext* c) { pushItem(c, "nope", "out", "Image_Raw"); },
         "[pusher]::produce: Muvra::Task::push: [pusher] ![nope]! [out] ->: Task has no such output group.",
         0},
        {[&](ThreadContext* c) { pushItem(c, "out", "nope", "Image_Raw"); },
         "[pusher]::produce: Muvra::Task::push: [pusher] [out] ![nope]! ->: Task's output group has no such "
         "output "
         "pin.",
         0},
        {[&](ThreadContext* c) { pushItem(c, "out", "out", "Video"); },
         "[pusher]::produce: Muvra::Task::push: [pusher] [out] [out] ->: Attempted to push a Media of type "
         "Video, but "
         "the output pin is specified for type Image_Raw.",
         0},
        // A pin removed before the start is gone for push too.
        {[&](ThreadContext* c) { pushItem(c, "gone", "gone", "Video"); },
         "[pusher]::produce: Muvra::Task::push: [pusher] ![gone]! [gone] ->: Task has no such output group.",
         0},
        // A good push followed by a failing one: neither reaches the sinks.
        {[&](ThreadContext* c) {
             pushItem(c, "any", "any", "Video");
             pushItem(c, "out", "out", "Video");
         },
         "[pusher]::produce: Muvra::Task::push: [pusher] [out] [out] ->: Attempted to push a Media of type "
         "Video, but "
         "the output pin is specified for type Image_Raw.",
         0},
        // An empty pin type takes any media; one output pin feeds two sinks.
        {[&](ThreadContext* c) {
             pushItem(c, "any", "any", "Video");
             pushItem(c, "out", "out", "Image_Raw");
         },
         "", 3},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto* src = new PushingSource(cases[i].pushes);
        src->addOutputPin("gone", "gone", "");
        src->removeOutputPin("gone", "gone");
        auto* sinkAny = new Kit::RecordingSink("sinkAny");
        sinkAny->removeInputPin("in", "in");
        sinkAny->addInputPin("in", "in", "");
        auto* sinkRaw = new Kit::RecordingSink("sinkRaw");
        sinkRaw->removeInputPin("in", "in");
        sinkRaw->addInputPin("in", "in", "Image_Raw");
        auto* sinkRaw2 = new Kit::RecordingSink("sinkRaw2");
        sinkRaw2->removeInputPin("in", "in");
        sinkRaw2->addInputPin("in", "in", "");
        Muvra::connect(src, "any", "any", "in", "in", sinkAny);
        Muvra::connect(src, "out", "out", "in", "in", sinkRaw);
        Muvra::connect(src, "out", "out", "in", "in", sinkRaw2);
        Kit::Conclusions conclusions;
        Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
        ASSERT_TRUE(conclusions.waitForCount(1));
        EXPECT_EQ(!cases[i].text.empty(), conclusions.lastError());
        EXPECT_EQ(cases[i].text, conclusions.lastText());
        EXPECT_EQ(cases[i].delivered,
                  sinkAny->sequences().size() + sinkRaw->sequences().size() + sinkRaw2->sequences().size());
        Muvra::destroy(src);
        EXPECT_EQ("", Muvra::outstandingMedia2string());
    }
}

TEST_F(MuvraScheduling, BackPressureUnderLimitOneHoldsTheSourceAndNeverHangs)
{
    struct Case
    {
        unsigned workers;
        unsigned bursts; // pass-through stages that push `copies` media per input
        uint32_t copies;
        uint32_t items;
        bool threadCoherent;
    };
    const std::vector<Case> cases = {
        {1, 1, 3, 12, false},                       // one process pushes three media onto one pin, one worker
        {1, 2, 3, 6, false},  {2, 2, 3, 10, false}, // every worker may be held back at once
        {4, 3, 2, 10, false}, {2, 2, 3, 10, true}, {8, 3, 2, 10, false},
    };
    Muvra::setInputPinQueueMax(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.bursts << " bursts of " << c.copies
                                        << ", thread-coherent " << c.threadCoherent);
        Muvra::setNumThreads(c.workers);
        Muvra::setThreadCoherentScheduling(c.threadCoherent);
        auto* src = new Kit::CountingSource("src", c.items, true);
        Muvra::Task* last = src;
        uint32_t fanOut = 1;
        for (unsigned i = 0; i < c.bursts; ++i) {
            auto* burst = new Kit::PassThrough("burst" + std::to_string(i), c.copies, 20);
            Muvra::connect(last, "out", "out", "in", "in", burst);
            last = burst;
            fanOut *= c.copies;
        }
        auto* sink = new Kit::RecordingSink("sink", 100);
        Muvra::connect(last, "out", "out", "in", "in", sink);
        // How far the source runs ahead of the sink, in source items.
        std::atomic<uint32_t> ahead{0};
        sink->onItem = [&, fanOut](uint32_t sequence) {
            const uint32_t lead = src->produced() - sequence / fanOut - 1;
            uint32_t seen = ahead.load();
            while (lead > seen && !ahead.compare_exchange_weak(seen, lead)) {
            }
        };
        Kit::Conclusions conclusions;
        Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
        ASSERT_TRUE(conclusions.waitForCount(1)) << Muvra::threads2string() << Muvra::status2string();
        EXPECT_FALSE(conclusions.lastError()) << conclusions.lastText();
        EXPECT_EQ(schedulingUpTo(c.items * fanOut), sink->sequences());
        // Each pin holds at most limit + 2 stages: the source stays close behind the sink.
        EXPECT_LE(ahead.load(), 3u * (c.bursts + 1) + 2u);
        Muvra::destroy(src);
        EXPECT_EQ("", Muvra::outstandingMedia2string());
    }
}

TEST_F(MuvraScheduling, TaskDurationsLeaveOutTheTimeAWorkerSpentIdle)
{
    // A worker goes straight from one job to the next without a second clock
    // reading; after it has slept for want of work, it must not count the
    // sleep into the next call's duration.
    Muvra::setNumThreads(1);
    auto* src = new Kit::CountingSource("src", 1, false);
    auto* pass = new Kit::PassThrough("pass");
    auto* sink = new Kit::RecordingSink("sink");
    Muvra::connect(src, "out", "out", "in", "in", pass);
    Muvra::connect(pass, "out", "out", "in", "in", sink);
    Kit::Conclusions conclusions;
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
    ASSERT_TRUE(sink->waitForCount(1));
    // The gap measured, not an ordering. A duration that counted it would be
    // at least this long, and no call of these tasks comes near a second on a
    // busy machine under ThreadSanitizer; both calls stay inside the tasks'
    // two-second statistics window with a second to spare.
    const std::chrono::milliseconds idle(1000);
    std::this_thread::sleep_for(idle);
    ASSERT_TRUE(src->suggestProduction());
    ASSERT_TRUE(sink->waitForCount(2));
    for (Muvra::Task* task : std::vector<Muvra::Task*>{src, pass, sink}) {
        SCOPED_TRACE(task->getName());
        // The sink's sample is added after it has recorded the item.
        EXPECT_TRUE(Kit::waitUntil([task] { return task->getStats()->count() == 2u; }));
        EXPECT_LT(task->getStats()->max(), double(idle.count()) * 1000.0);
    }
    Muvra::destroy(src);
    EXPECT_EQ("", Muvra::outstandingMedia2string());
}

} // namespace

TEST_F(MuvraScheduling, AGroupWithAPinThatNeverReceivesHoldsNoMoreThanItsLimit)
{
    // Pin "a" of the join gets 40 items; pin "b" nothing until the end.
    const uint32_t items = 40, limit = 4;
    Muvra::setNumThreads(2);
    auto* a = new Kit::CountingSource("a", items);
    auto* b = new Kit::CountingSource("b", 0);
    auto* join = new Kit::TwoPinJoin("join");
    auto* sink = new Kit::RecordingSink("sink");
    Muvra::connect(a, "out", "out", "a", "in", join);
    Muvra::connect(b, "out", "out", "b", "in", join);
    Muvra::connect(join, "out", "out", "in", "in", sink);
    EXPECT_NE(Kit::thrownText([&] { join->setIncompleteStageLimit("none", limit); }), "");
    join->setIncompleteStageLimit("in", limit);
    Kit::Conclusions conclusions;
    Muvra::start(a, &Kit::Conclusions::callback, &conclusions, "");
    // Every item beyond the limit is dropped, the oldest first, and reported.
    ASSERT_TRUE(Kit::waitUntil([&] { return join->getDroppedCount() == int32_t(items - limit); }))
        << join->getDroppedCount();
    EXPECT_EQ(a->produced(), items);
    // What the group holds is the newest `limit` items: the first media on
    // pin "b" completes a stage with the oldest of them.
    b->suggestProduction();
    ASSERT_TRUE(sink->waitForCount(1));
    EXPECT_EQ(sink->sequences(), std::vector<uint32_t>{items - limit});
    EXPECT_EQ(join->getDroppedCount(), int32_t(items - limit));
    Muvra::destroy(a);
    EXPECT_EQ("", Muvra::outstandingMedia2string());
}
