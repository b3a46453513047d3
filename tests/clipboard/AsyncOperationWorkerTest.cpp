// The clipboard worker and the operations that carry a remote party's calls
// to the clipboard manager: order, stop, failures inside operations, an end
// released by its own worker, and the terminator rule of records handed on.
#include "app/LogCapture.h"
#include "clipboard/AsyncOperationThread.h"
#include "clipboard/MgrRender.h"
#include "clipboard/MgrSetData.h"
#include "clipboard/MgrSetFilter.h"
#include "clipboard/MgrUpdate.h"
#include "core/CSlot.h"
#include "core/TraceLog.h"

#include "RecordingClipboardEnd.h"

#include <Ice/LocalException.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using KvrClipboard::AsyncOperationThread;
using KvrClipboard::AsyncOperationThreadPtr;
using KvrClipboard::ClipboardData;
using QxAppTest::LogCapture;

// Lines written by operations, and a way to wait for them.
class WorkerJournal
{
public:
    // Called from the worker, and from the test's own thread when an operation is discarded at
    // once. The line is added and announced under the lock, so a waiting test cannot miss it.
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    // Returns a copy made under the lock, so a test can compare it while the worker goes on
    // writing.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Returns at once when enough lines are already there. After 60 seconds it returns false,
    // which turns a stuck worker into a failed assertion instead of a hang.
    bool waitFor(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_lines.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// Turns two callables into an operation, so a test can see which of the two ends it met: run by
// the worker or dropped by it.
class CallOperation : public KvrClipboard::IAsyncOperation
{
public:
    CallOperation(std::function<void()> work, std::function<void()> dropped)
        : m_work(std::move(work)), m_dropped(std::move(dropped))
    {
    }
    void execute() override { m_work(); }
    void discard() override
    {
        // Most tests pass no callable for the drop, and calling an empty std::function would
        // throw.
        if (m_dropped)
            m_dropped();
    }

private:
    std::function<void()> m_work;
    std::function<void()> m_dropped;
};

KvrClipboard::IAsyncOperationPtr call(std::function<void()> work, std::function<void()> dropped = {})
{
    return std::make_shared<CallOperation>(std::move(work), std::move(dropped));
}

// A gate an operation waits at until the test opens it.
class OperationGate
{
public:
    // Runs on the worker. It reports its arrival before it waits, so the test knows the worker is
    // busy here and whatever is queued next stays queued. The open flag is kept, so a gate opened
    // early lets the operation straight through; after 60 seconds it goes on regardless.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_open; });
    }
    bool waitArrived()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Neither flag is ever reset, so a gate serves for one operation.
    bool m_arrived = false;
    bool m_open = false;
};

class AsyncOperationWorkerTest : public ::testing::Test
{
protected:
    AsyncOperationWorkerTest() : worker(new AsyncOperationThread()) { worker->start(); }
    // Stops and joins in the destructor's body, before the members go: operations write to the
    // journal, which is destroyed before the worker's handle.
    ~AsyncOperationWorkerTest() override
    {
        worker->requestStop();
        worker->joinOrHandOver();
    }

    AsyncOperationThreadPtr worker;
    WorkerJournal journal;
};

TEST_F(AsyncOperationWorkerTest, OperationsRunOneAtATimeInQueueOrder)
{
    OperationGate gate;
    worker->queueOperation(call([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitArrived());
    for (int i = 0; i < 20; ++i)
        worker->queueOperation(call([this, i] { journal.add(std::to_string(i)); }));
    // The worker is still held at the gate, so a line here would mean that a second operation ran
    // beside the first.
    EXPECT_TRUE(journal.lines().empty());
    gate.open();
    ASSERT_TRUE(journal.waitFor(20));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(expected, journal.lines());
}

TEST_F(AsyncOperationWorkerTest, AStopWithFiveOperationsQueuedRunsNoneOfThemAndDiscardsEachOnce)
{
    OperationGate gate;
    worker->queueOperation(call([&] { gate.pass(); }, [this] { journal.add("gate dropped"); }));
    ASSERT_TRUE(gate.waitArrived());
    for (int i = 0; i < 5; ++i)
        worker->queueOperation(
            call([this] { journal.add("ran"); }, [this, i] { journal.add("dropped " + std::to_string(i)); }));
    // The stop is asked for while the gate still holds the worker, so all five are certain to be
    // in the queue. Opening the gate first would let some of them run.
    worker->requestStop();
    gate.open();
    worker->joinOrHandOver();
    // And one queued once the stop is asked for is discarded at once.
    worker->queueOperation(call([this] { journal.add("ran"); }, [this] { journal.add("dropped late"); }));
    // The exact list also shows what did not happen: no "ran", and no "gate dropped", because the
    // operation already executing is finished and not discarded as well.
    EXPECT_EQ((std::vector<std::string>{"dropped 0", "dropped 1", "dropped 2", "dropped 3", "dropped 4",
                                        "dropped late"}),
              journal.lines());
    EXPECT_EQ(0u, worker->queuedOperations());
    EXPECT_FALSE(worker->isAlive());
}

TEST_F(AsyncOperationWorkerTest, FailuresInsideOperationsAreLoggedAndTheNextOperationRuns)
{
    LogCapture log(TRACE_ERROR);
    worker->queueOperation(call([] { throw Ice::ConnectionLostException(__FILE__, __LINE__, 0); }));
    worker->queueOperation(call([] { throw std::length_error("vector::reserve"); }));
    // An int belongs to no exception class, so only a catch-all handler can stop it from ending
    // the process.
    worker->queueOperation(call([] { throw 7; }));
    worker->queueOperation(call([] { throw IceUtil::NullHandleException(__FILE__, __LINE__); }));
    // Operations run in queue order, so once this line appears the four failures are over and
    // their log lines can be counted without another wait.
    worker->queueOperation(call([this] { journal.add("after"); }));
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ(4, log.count("ERROR - AsyncOperationThread::run(): ")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(1, log.count("ConnectionLostException"));
    EXPECT_EQ(1, log.count("vector::reserve"));
    EXPECT_TRUE(worker->isAlive());
}

// An end that owns its worker and stops it in its destructor, as the
// clipboard ends do.
class WorkerOwner : public IceUtil::Shared
{
public:
    explicit WorkerOwner(WorkerJournal& journal) : m_journal(journal), worker(new AsyncOperationThread())
    {
        worker->start();
    }
    // Can run on the worker itself, when an operation drops the last reference. A thread cannot
    // join itself, so joinOrHandOver has to return without waiting there. The journal line is
    // written after that call, so its presence shows that the call came back.
    ~WorkerOwner() override
    {
        worker->requestStop();
        worker->joinOrHandOver();
        m_journal.add(std::string("released on ") + (onWorker() ? "worker" : "other"));
    }
    // A default-constructed ThreadControl stands for the calling thread, so this is true only when
    // asked from the worker.
    bool onWorker() const { return worker->getThreadControl() == IceUtil::ThreadControl(); }

    // Held by reference and written in the destructor, so the journal must outlive the last handle
    // to the owner.
    WorkerJournal& m_journal;
    AsyncOperationThreadPtr worker;
};

TEST_F(AsyncOperationWorkerTest, AnEndReleasedByItsOwnWorkerEndsWithoutWaitingForItself)
{
    IceUtil::Handle<WorkerOwner> owner = new WorkerOwner(journal);
    // A handle of its own keeps the thread object alive after the owner is gone, for the checks at
    // the end.
    AsyncOperationThreadPtr ownersWorker = owner->worker;
    IceUtil::Handle<WorkerOwner> held = owner;
    OperationGate gate;
    ownersWorker->queueOperation(call([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitArrived());
    // The lambda holds its own copy of the handle, and mutable lets it clear that copy. With owner
    // and held that makes three references; the test clears its two while the gate is closed, so
    // the worker drops the third and runs the destructor.
    ownersWorker->queueOperation(call([held]() mutable { held = nullptr; }));
    // Still queued when the destructor asks for the stop, so it must not run. It has no drop
    // callable and would leave a line only by running.
    ownersWorker->queueOperation(call([this] { journal.add("queued after the release"); }));
    owner = nullptr;
    // The operation's copy keeps the last reference; the worker drops it.
    held = nullptr;
    gate.open();
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ((std::vector<std::string>{"released on worker"}), journal.lines());
    // The worker ends on its own, and the thread that took the wait over
    // collects it.
    ASSERT_TRUE(ownersWorker->waitJoined(IceUtil::Time::seconds(30)));
    EXPECT_FALSE(ownersWorker->isAlive());
    // Checked again after the worker has ended: a second line would mean that the queued operation
    // ran despite the stop.
    EXPECT_EQ(1u, journal.lines().size());
}

// Records what a clipboard end emits.
class EmittedSignals
{
public:
    // The slots are members with initialisers, so they exist before this body connects them,
    // although they are declared last. The lists have no lock: the tests execute the operations on
    // their own thread and read the lists when execute returns.
    explicit EmittedSignals(KvrClipboard::IClipboard& end)
    {
        end.signalUpdate.connect(&m_update);
        end.signalRender.connect(&m_render);
        end.signalSetData.connect(&m_data);
        end.signalSetFilter.connect(&m_filter);
    }
    std::vector<std::string> lines;
    std::vector<ClipboardData> records;

private:
    // Puts the end's name before the formats: {"13", "1"} from sender-1 becomes "update sender-1
    // 13 1".
    void onUpdate(const std::vector<std::string>& formats, KvrClipboard::IClipboard* end)
    {
        std::string text = "update " + end->getName();
        for (const std::string& format : formats)
            text += " " + format;
        lines.push_back(text);
    }
    void onRender(const std::string& format, KvrClipboard::IClipboard* end)
    {
        lines.push_back("render " + format + " " + end->getName());
    }
    void onData(const ClipboardData& data) { records.push_back(data); }
    void onFilter(const std::string& filter, const std::string& name)
    {
        lines.push_back("filter " + filter + " " + name);
    }

    using Self = EmittedSignals;
    KvrUtils::CSlot<Self, const std::vector<std::string>&, KvrClipboard::IClipboard*> m_update{
        this, &Self::onUpdate};
    KvrUtils::CSlot<Self, const std::string&, KvrClipboard::IClipboard*> m_render{this, &Self::onRender};
    KvrUtils::CSlot<Self, const ClipboardData&> m_data{this, &Self::onData};
    KvrUtils::CSlot<Self, const std::string&, const std::string&> m_filter{this, &Self::onFilter};
};

// Takes the size apart from the bytes, so a case can make them disagree, as record(7, {'a', 'b'},
// 0) does.
ClipboardData record(int size, const Ice::ByteSeq& bytes, int remaining)
{
    ClipboardData data;
    data.size = size;
    data.data = bytes;
    data.remaining = remaining;
    return data;
}

TEST(MgrOperationsTest, EachEmitsItsSignalOfTheEndWithItsPayload)
{
    ClipboardTesting::RecordingClipboardEndPtr end = new ClipboardTesting::RecordingClipboardEnd("sender-1");
    EmittedSignals emitted(*end);
    KvrClipboard::MgrUpdate update(end);
    update.setFormats({"13", "1"});
    update.execute();
    KvrClipboard::MgrRender render(end);
    render.setFormat("HTML Format");
    render.execute();
    KvrClipboard::MgrSetFilter filter(end);
    filter.setFilter("|13|");
    filter.execute();
    EXPECT_EQ((std::vector<std::string>{"update sender-1 13 1", "render HTML Format sender-1",
                                        "filter |13| sender-1"}),
              emitted.lines);
    // An operation without an end throws the Ice handle exception, one of the kinds the worker
    // logs before it goes on.
    KvrClipboard::MgrUpdate orphan(nullptr);
    EXPECT_THROW(orphan.execute(), IceUtil::NullHandleException);
    end->stop();
}

// The cases mark out the rule. A zero byte is added, and the size raised with it (2 to 3), when
// the record is whole, is not empty, states its true size and does not already end in 0. Any other
// record passes unchanged.
TEST(MgrOperationsTest, OnlyASingleRecordGainsTheTerminatorByte)
{
    struct Case
    {
        const char* name;
        ClipboardData in;
        // The last piece of a transfer has 0 remaining, just like a single record, so only this
        // flag tells them apart. A byte added to that piece would lengthen the joined data.
        bool continuesTransfer;
        ClipboardData out;
    };
    const Case cases[] = {
        {"single ending in 0", record(3, {'a', 'b', 0}, 0), false, record(3, {'a', 'b', 0}, 0)},
        {"single ending in another byte", record(2, {'a', 'b'}, 0), false, record(3, {'a', 'b', 0}, 0)},
        {"empty", record(0, {}, 0), false, record(0, {}, 0)},
        {"first of many", record(2, {'a', 'b'}, 5), false, record(2, {'a', 'b'}, 5)},
        {"last piece of many", record(2, {'a', 'b'}, 0), true, record(2, {'a', 'b'}, 0)},
        {"size that lies", record(7, {'a', 'b'}, 0), false, record(7, {'a', 'b'}, 0)},
        {"negative size", record(-1, {'a'}, 0), false, record(-1, {'a'}, 0)},
    };
    ClipboardTesting::RecordingClipboardEndPtr end = new ClipboardTesting::RecordingClipboardEnd("sender-1");
    EmittedSignals emitted(*end);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvrClipboard::MgrSetData operation(end);
        operation.setData(c.in, c.continuesTransfer);
        operation.execute();
        ASSERT_FALSE(emitted.records.empty());
        const ClipboardData& out = emitted.records.back();
        EXPECT_EQ(c.out.size, out.size);
        EXPECT_EQ(c.out.data, out.data);
        EXPECT_EQ(c.out.remaining, out.remaining);
    }
    end->stop();
}

} // namespace
