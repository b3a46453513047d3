/*
 * Checks that CommandThread runs queued commands one at a time and in order, survives commands
 * that throw, and stops without abandoning the one that is running. Commands are lambdas wrapped
 * as ICommand objects; they report through a Journal, on which the test thread can wait. Where
 * timing matters, gates hold a command at a known point, so that the test can look at the thread
 * or begin to destroy it meanwhile.
 */
#include "core/CommandThread.h"
#include "core/TraceLog.h"

#include "support/Gate.h"
#include "support/ThreadState.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Utilities::CommandThread;
using Utilities::ICommand;

namespace {

// Adapts a callable to ICommand. An exception from the body leaves execute() unchanged and so
// reaches the command thread.
class FunctionCommand : public ICommand
{
public:
    explicit FunctionCommand(std::function<void()> body) : m_body(std::move(body)) {}
    void execute() override { m_body(); }

private:
    std::function<void()> m_body;
};

std::shared_ptr<ICommand> command(std::function<void()> body)
{
    return std::make_shared<FunctionCommand>(std::move(body));
}

// A record of events that tests can wait on.
class Journal
{
public:
    void add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        // Notifies after the lock is released, so that a woken waiter does not at once block on
        // the mutex.
        m_changed.notify_all();
    }

    // Waits (up to a generous limit) until the journal holds `count` events.
    std::vector<std::string> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers events added before the wait began as well as spurious wakeups. On
        // timeout the journal is returned as it stands, perhaps with fewer events than asked for,
        // so callers compare the result.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_events.size() >= count; });
        return m_events;
    }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The log callback is a plain function without captures, so its entries live at file scope. The
// mutex is needed because it can be called from the command thread.
std::mutex logMutex;
std::vector<std::string> logEntries;

void collectLogEntry(TraceLog& log)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logEntries.emplace_back(log.getEntry());
}

} // namespace

TEST(CommandThread, RunsEachQueuersCommandsInOrderOneAtATime)
{
    const int perThread = 200;
    Journal journal;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    // Declared after the journal and the flags, so it is destroyed, and its thread joined, before
    // the objects its commands refer to.
    CommandThread thread;
    ASSERT_FALSE(thread.isStarted());
    ASSERT_NE(thread.start(), CThread::Handle{});

    auto queue = [&](const std::string& queuer) {
        for (int i = 0; i < perThread; ++i) {
            // The name and number are copied, because the command may run after this loop has
            // moved on or its queuing thread has ended.
            thread.enqueue(command([&, queuer, i] {
                // A second command running at the same time would raise the counter to 2.
                if (++running != 1) {
                    overlapped = true;
                }
                journal.add(queuer + std::to_string(i));
                --running;
            }));
        }
    };
    std::thread a(queue, "a");
    std::thread b(queue, "b");
    a.join();
    b.join();

    const std::vector<std::string> events = journal.waitFor(2 * perThread);
    ASSERT_EQ(events.size(), 2u * perThread);
    EXPECT_FALSE(overlapped.load());
    int nextA = 0;
    int nextB = 0;
    for (const std::string& event : events) {
        // The two queuers may interleave freely; only the order within each counts. For example
        // a0, b0, a1 passes, while a1 before a0 fails because nextA is still 0.
        int& next = event[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(event.substr(1), std::to_string(next)) << event;
        ++next;
    }
}

TEST(CommandThread, CommandQueuedByACommandRunsAfterIt)
{
    Journal journal;
    CommandThread thread;
    thread.start();
    thread.enqueue(command([&] {
        // Queued on the command thread itself, which would deadlock if the queue's lock were held
        // during execution.
        thread.enqueue(command([&] { journal.add("queued from inside"); }));
        journal.add("first ends");
    }));
    EXPECT_EQ(journal.waitFor(2), (std::vector<std::string>{"first ends", "queued from inside"}));
}

TEST(CommandThread, GoesOnAfterAThrowingCommand)
{
    traceLog.setCallback(collectLogEntry);
    Journal journal;
    {
        CommandThread thread;
        thread.start();
        // One exception derives from std::exception and the other is a plain int, so catching only
        // the standard kind would not be enough to reach the third command.
        thread.enqueue(command([] { throw std::runtime_error("disk full"); }));
        thread.enqueue(command([] { throw 7; }));
        thread.enqueue(command([&] { journal.add("later"); }));
        EXPECT_EQ(journal.waitFor(1), std::vector<std::string>{"later"});
    }
    // Removed after the block above has destroyed the thread, so the command thread is no longer
    // there to log.
    traceLog.setCallback(nullptr);

    std::lock_guard<std::mutex> lock(logMutex);
    bool logged = false;
    for (const std::string& entry : logEntries) {
        logged = logged || entry.find("ERROR - CommandThread::run: disk full\n") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    logEntries.clear();
}

TEST(CommandThread, DestructionEndsTheCurrentCommandAndDropsTheRest)
{
    // The owner asked for the stop but did not join: the destructor still waits
    // for the thread.
    Journal journal;
    // started says that the command is running, release lets it end, and returned says that the
    // destructor has finished.
    QxTest::Gate started;
    QxTest::Gate release;
    QxTest::Gate returned;
    std::atomic<bool> returnedWhileRunning{false};
    auto thread = std::make_unique<CommandThread>();
    thread->start();
    thread->enqueue(command([&] {
        started.open();
        release.wait();
        returnedWhileRunning = returned.isOpen();
        journal.add("current done");
    }));
    auto queuedCommand = command([&] { journal.add("queued ran"); });
    std::weak_ptr<ICommand> queued = queuedCommand;
    thread->enqueue(queuedCommand);
    // Gives up the test's own reference, so that the weak pointer expires as soon as the thread
    // object lets go of the command.
    queuedCommand.reset();
    ASSERT_TRUE(started.wait());
    thread->stop();

    std::atomic<long> destroyerId{0};
    // Destroying on a separate thread leaves the test thread free to see the destructor block and
    // then open the release gate.
    std::thread destroyer([&] {
        destroyerId = QxTest::currentThreadId();
        thread.reset();
        returned.open();
    });
    // The destructor must not return while the command runs: the command is
    // let go once the destroying thread has blocked (in the destructor's
    // join), or has returned (which the command then sees).
    EXPECT_TRUE(QxTest::waitUntil(
        [&] { return returned.isOpen() || (destroyerId != 0 && QxTest::threadIsSleeping(destroyerId)); },
        std::chrono::seconds(60)));
    release.open();
    destroyer.join();

    EXPECT_FALSE(returnedWhileRunning.load());
    EXPECT_EQ(journal.events(), std::vector<std::string>{"current done"});
    EXPECT_TRUE(queued.expired()); // dropped with the thread object
}

TEST(CommandThread, DestructionOfAnIdleOrUnstartedThread)
{
    Journal journal;
    {
        CommandThread idle;
        idle.start();
        idle.enqueue(command([&] { journal.add("ran"); }));
        journal.waitFor(1);
    } // waits on an empty queue: the destructor wakes and joins it
    std::weak_ptr<ICommand> queued;
    {
        // Without a start there is no thread to join, yet the queued command must still be freed,
        // and must not run.
        CommandThread unstarted;
        auto c = command([&] { journal.add("never"); });
        queued = c;
        unstarted.enqueue(c);
    }
    EXPECT_TRUE(queued.expired());
    EXPECT_EQ(journal.events(), std::vector<std::string>{"ran"});
}

TEST(CommandThread, IsBusyOnlyWhileACommandRuns)
{
    CommandThread thread;
    EXPECT_FALSE(thread.isBusy());
    thread.start();
    QxTest::Gate started;
    QxTest::Gate release;
    std::atomic<bool> busyInside{false};
    thread.enqueue(command([&] {
        busyInside = thread.isBusy();
        started.open();
        release.wait();
    }));
    ASSERT_TRUE(started.wait());
    EXPECT_TRUE(busyInside.load());
    EXPECT_TRUE(thread.isBusy());
    thread.stop();
    EXPECT_TRUE(thread.isBusy()) << "a stop does not end the running command";
    release.open();
    // Opening the gate only lets the command go on; without the join, the last check could come
    // while it is still running.
    thread.join();
    EXPECT_FALSE(thread.isBusy());
}
