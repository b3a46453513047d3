/*
 * Checks how work is handed from any thread to the GUI thread and how the caller waits for it. A
 * caller wraps its work in an object, posts an event to it and blocks until the GUI thread has run
 * the work or shutdown begins; on the GUI thread itself the work runs at once. The test thread is
 * the GUI thread, so work from other threads moves only while runGuiUntil serves events. The
 * shutdown flag is shared by the whole process and is cleared after each test.
 */
#include "automation/CoQxreceiverThreadDispatcherObject.h"
#include "automation/CreateControlPanelEvent.h"
#include "automation/CreateSessionEvent.h"
#include "automation/LoadPropertiesEvent.h"
#include "automation/SavePropertiesEvent.h"
#include "automation/StopEvent.h"
#include "automation/StopObject.h"
#include "automation/dispatchToGuiThread.h"
#include "core/CustomEventInvoker.h"
#include "core/Exception.h"
#include "support/EventLoop.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Utilities::CustomEventObject;

namespace {

QThread* guiThread()
{
    return QCoreApplication::instance()->thread();
}

// Runs the GUI event loop, deferred deletions included, until the condition holds.
bool runGuiUntil(const std::function<bool()>& condition, int limitMs = 60000)
{
    return QxTest::processEventsUntil(
        [&] {
            // Ordinary event processing can leave deleteLater requests waiting, so they are sent
            // explicitly, for all objects, before the condition is tested. A condition that waits
            // for an object to be freed depends on this.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        limitMs);
}

class GuiThreadHandOverTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The flag is cleared first, since a hand-over does not wait while it is set. The single
        // pass that follows frees objects whose deletion is still pending.
        CustomEventObject::setShutdownStarted(false);
        runGuiUntil([] { return true; });
    }
};

} // namespace

TEST_F(GuiThreadHandOverTest, EveryEventClassHasItsOwnType)
{
    const std::set<QEvent::Type> types{CreateControlPanelEvent::eventType(), CreateSessionEvent::eventType(),
                                       LoadPropertiesEvent::eventType(), SavePropertiesEvent::eventType(),
                                       StopEvent::eventType()};
    // A set drops duplicates, so two classes sharing a type would leave fewer than 5 entries.
    EXPECT_EQ(types.size(), 5u);
    for (QEvent::Type type : types)
        EXPECT_GE(type, QEvent::User);
    // Fixed for the rest of the process.
    EXPECT_EQ(LoadPropertiesEvent().type(), LoadPropertiesEvent::eventType());
}

// The same failure goes through dispatchToGuiThread and through a StopObject. Both must report the
// work as done, or the caller would wait on; only the StopObject also tells that it failed, and
// with what text.
TEST_F(GuiThreadHandOverTest, WorkThatThrowsStillReportsDone)
{
    struct Case
    {
        const char* name;
        std::function<void()> failure;
        std::string stopErrorText;
    };
    const std::vector<Case> cases{
        {"system exception", [] { throw Utilities::Exception("stop failed on purpose"); },
         "stop failed on purpose"},
        {"standard exception", [] { throw std::runtime_error("out of handles"); }, "out of handles"},
        {"anything else", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In these results -1 means no answer yet, 0 means false and 1 means true.
        std::atomic<int> dispatched{-1};
        std::atomic<bool> attempted{false};
        std::atomic<int> stopDone{-1};
        std::atomic<bool> stopSucceeded{true};
        std::string stopText = "unset";
        std::thread caller([&] {
            dispatched.store(dispatchToGuiThread(
                                 [&](const QEvent&) {
                                     attempted.store(true);
                                     c.failure();
                                 },
                                 new SavePropertiesEvent)
                                 ? 1
                                 : 0);
            auto stop = CustomEventObject::create<StopObject>(c.failure);
            stop->post(new StopEvent);
            stopDone.store(stop->waitForDone() ? 1 : 0);
            stopSucceeded.store(stop->isSucceeded());
            stopText = stop->getErrorText();
        });
        EXPECT_TRUE(runGuiUntil([&] { return stopDone.load() != -1; }));
        // The loop above ends as soon as stopDone is set, but the caller writes stopSucceeded and
        // stopText after that. They may be read only after this join.
        caller.join();
        EXPECT_EQ(dispatched.load(), 1);
        EXPECT_TRUE(attempted.load());
        EXPECT_EQ(stopDone.load(), 1);
        EXPECT_FALSE(stopSucceeded.load());
        EXPECT_EQ(stopText, c.stopErrorText);
    }
}

// No event loop runs in this test, so work that was merely queued would not have run by the time
// of the checks.
TEST_F(GuiThreadHandOverTest, OnTheGuiThreadTheWorkRunsAtOnce)
{
    ASSERT_TRUE(Utilities::isMainThread());
    QThread* ranIn = nullptr;
    QEvent::Type seen = QEvent::None;
    EXPECT_TRUE(dispatchToGuiThread(
        [&](const QEvent& event) {
            ranIn = QThread::currentThread();
            seen = event.type();
        },
        new LoadPropertiesEvent));
    EXPECT_EQ(ranIn, guiThread());
    EXPECT_EQ(seen, LoadPropertiesEvent::eventType());

    bool stopped = false;
    auto stop = CustomEventObject::create<StopObject>([&] { stopped = true; });
    stop->post(new StopEvent);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(stop->waitForDone());
    EXPECT_TRUE(stop->isSucceeded());

    // A missing event is refused, not delivered.
    bool ran = false;
    EXPECT_FALSE(dispatchToGuiThread([&](const QEvent&) { ran = true; }, nullptr));
    EXPECT_FALSE(ran);
}

TEST_F(GuiThreadHandOverTest, WaiterThatGaveUpAtShutdownLeavesALateDeliveryThatOnlyFrees)
{
    // The work's captures live in the dispatcher; the token tells when it is freed.
    auto token = std::make_shared<int>(0);
    // The weak pointer watches the token without keeping it alive, so it expires when the last
    // copy held by the work is gone.
    std::weak_ptr<int> watch = token;
    std::atomic<bool> ran{false};
    std::atomic<bool> posted{false};
    std::atomic<int> waited{-1};
    std::thread waiter([&, token]() mutable {
        auto dispatcher = CustomEventObject::create<CoQxreceiverThreadDispatcherObject>(
            [token, &ran](const QEvent&) { ran.store(true); });
        // The thread drops its own copy, and the test drops its copy below, so in the end only the
        // dispatcher's work keeps the token alive.
        token.reset();
        dispatcher->post(new CreateSessionEvent);
        posted.store(true);
        waited.store(dispatcher->waitForDone() ? 1 : 0);
    });
    token.reset();
    // The GUI thread runs no events until the waiter has given up.
    ASSERT_TRUE(QxTest::waitUntil([&] { return posted.load(); }, std::chrono::seconds(30)));
    // Nothing has served the posted event, so the flag is the only thing that can end the wait,
    // which then answers false.
    CustomEventObject::setShutdownStarted(true);
    waiter.join();
    EXPECT_EQ(waited.load(), 0);
    EXPECT_FALSE(watch.expired()) << "the posted event still refers to the dispatcher";

    // Delivering the late event must free the dispatcher, and the token with it, without running
    // the work, whose caller has already gone.
    EXPECT_TRUE(runGuiUntil([&] { return watch.expired(); }));
    EXPECT_FALSE(ran.load());

    // Once shutdown has begun a new hand-over does not wait at all.
    std::thread late([&] {
        waited.store(dispatchToGuiThread([&](const QEvent&) { ran.store(true); }, new CreateControlPanelEvent)
                         ? 1
                         : 0);
    });
    // No events are served during this join, so it returns only because the hand-over gives up by
    // itself.
    late.join();
    EXPECT_EQ(waited.load(), 0);
    EXPECT_FALSE(ran.load());
}

TEST_F(GuiThreadHandOverTest, ManyThreadsHandOverAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kHandOvers = 500;
    std::atomic<int> finished{0};
    // Each caller uses only its own slot in these vectors. The GUI thread writes a slot of
    // misplaced only while that caller is blocked in its hand-over, so plain integers are enough.
    std::vector<int> results(kThreads, 0);
    std::vector<int> misplaced(kThreads, 0);
    std::vector<int> failed(kThreads, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kHandOvers; ++i) {
                // Parameters in, result out, both in the call's own work.
                const bool load = (i % 2) == 0;
                // The work writes to this local through a reference, which is valid because the
                // hand-over does not return before the work is done.
                int result = 0;
                const bool ran = dispatchToGuiThread(
                    [&, i, load](const QEvent& event) {
                        if (QThread::currentThread() != guiThread() ||
                            (event.type() == LoadPropertiesEvent::eventType()) != load)
                            ++misplaced[t];
                        // One is added so that the first result, for i = 0, differs from the
                        // initial 0 and a hand-over that did nothing is noticed.
                        result = i + 1;
                    },
                    load ? static_cast<QEvent*>(new LoadPropertiesEvent) : new SavePropertiesEvent);
                if (!ran || result != i + 1)
                    ++failed[t];
                results[t] += result;
            }
            finished.fetch_add(1);
        });
    }
    EXPECT_TRUE(runGuiUntil([&] { return finished.load() == kThreads; }, 300000));
    for (std::thread& caller : callers)
        caller.join();
    for (int t = 0; t < kThreads; ++t) {
        // The results 1 to 500 add up to 500 * 501 / 2 = 125250 for each thread, so a lost or
        // mixed-up result changes the sum.
        EXPECT_EQ(results[t], kHandOvers * (kHandOvers + 1) / 2) << "thread " << t;
        EXPECT_EQ(misplaced[t], 0) << "thread " << t;
        EXPECT_EQ(failed[t], 0) << "thread " << t;
    }
}
