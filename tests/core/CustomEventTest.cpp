/*
 * Checks that events of different carried types can be told apart by their event number, and that
 * the invoker delivers an event at once on the GUI thread but posts it from another thread.
 * TestEvent counts its own deletion in an atomic owned by the test, and Receiver counts deliveries
 * and notes the handling thread, so both handling and clean-up can be observed. Events posted by
 * the worker arrive once the test runs the event loop.
 */
#include "core/CustomEvent.h"
#include "core/CustomEventInvoker.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// Carried types; each records its own deletion.
template <int N> class TestEvent : public Utilities::CustomEvent<TestEvent<N>>
{
public:
    explicit TestEvent(std::atomic<int>* deleted = nullptr) : m_deleted(deleted) {}
    ~TestEvent() override
    {
        if (m_deleted)
            m_deleted->fetch_add(1);
    }

private:
    // Not owned: the counter has to outlive the event. Null means the deletion goes uncounted.
    std::atomic<int>* m_deleted;
};
using EventA = TestEvent<1>;
using EventB = TestEvent<2>;
using EventC = TestEvent<3>;

// Takes EventA for its own and counts everything else separately.
class Receiver : public QObject
{
public:
    std::atomic<int> ownEvents{0};
    std::atomic<int> otherEvents{0};
    std::atomic<QThread*> handledIn{nullptr};

protected:
    void customEvent(QEvent* event) override
    {
        // Stored before a counter goes up, so a test that sees the count also sees the thread that
        // handled the event.
        handledIn.store(QThread::currentThread());
        if (EventA::isA(event))
            ownEvents.fetch_add(1);
        else
            otherEvents.fetch_add(1);
    }
};

QThread* customEventGuiThread()
{
    return QCoreApplication::instance()->thread();
}

} // namespace

TEST(CustomEvent, EveryCarriedTypeHasItsOwnEventType)
{
    // A set drops duplicates, so a size of three proves that the three numbers differ.
    const std::set<int> types{EventA::eventType(), EventB::eventType(), EventC::eventType()};
    EXPECT_EQ(types.size(), 3u);
    for (int type : types)
        EXPECT_GE(type, static_cast<int>(QEvent::User));

    // The number is fixed for the whole process.
    EventB b;
    EXPECT_EQ(b.type(), EventB::eventType());
    EXPECT_EQ(EventB().type(), b.type());
    EXPECT_TRUE(EventB::isA(&b));
    EXPECT_FALSE(EventA::isA(&b));
    EXPECT_FALSE(EventA::isA(nullptr));
}

TEST(CustomEvent, ReceiverIgnoresAnotherTypesEvent)
{
    Receiver receiver;
    Utilities::CustomEventInvoker::invoke(&receiver, new EventB);
    Utilities::CustomEventInvoker::invoke(&receiver, new EventC);
    EXPECT_EQ(receiver.ownEvents.load(), 0);
    EXPECT_EQ(receiver.otherEvents.load(), 2);
    Utilities::CustomEventInvoker::invoke(&receiver, new EventA);
    EXPECT_EQ(receiver.ownEvents.load(), 1);
}

TEST(CustomEvent, InvokeOnGuiThreadRunsAtOnceAndDeletesTheEvent)
{
    ASSERT_TRUE(Utilities::isMainThread());
    Receiver receiver;
    std::atomic<int> deleted{0};
    Utilities::CustomEventInvoker::invoke(&receiver, new EventA(&deleted));
    EXPECT_EQ(receiver.ownEvents.load(), 1);
    EXPECT_EQ(receiver.handledIn.load(), customEventGuiThread());
    EXPECT_EQ(deleted.load(), 1);
}

TEST(CustomEvent, InvokeFromWorkerPostsToGuiThread)
{
    // A receiver created on the worker is handed to the GUI thread, one
    // created on the GUI thread stays there.
    Receiver onGui;
    Receiver* fromWorker = nullptr;
    std::atomic<int> deleted{0};
    // This and the -1 below start with values the checks reject, so a worker that failed to set
    // them would be noticed.
    bool workerIsMain = true;
    int seenBeforeReturn = -1;
    std::thread worker([&] {
        workerIsMain = Utilities::isMainThread();
        fromWorker = new Receiver;
        Utilities::CustomEventInvoker::invoke(fromWorker, new EventA(&deleted));
        Utilities::CustomEventInvoker::invoke(&onGui, new EventA(&deleted));
        // The GUI thread is blocked in join(): nothing can have run yet.
        seenBeforeReturn = fromWorker->ownEvents.load() + onGui.ownEvents.load();
    });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(seenBeforeReturn, 0);
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(fromWorker->thread(), customEventGuiThread());

    // Deletion is awaited together with handling, because an event is still alive while
    // customEvent runs.
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        return fromWorker->ownEvents.load() == 1 && onGui.ownEvents.load() == 1 && deleted.load() == 2;
    }));
    EXPECT_EQ(fromWorker->handledIn.load(), customEventGuiThread());
    EXPECT_EQ(onGui.handledIn.load(), customEventGuiThread());
    // The receiver has no parent to delete it. By now its event is handled, and this is the thread
    // it belongs to.
    delete fromWorker;
}
