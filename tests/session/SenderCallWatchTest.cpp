// The one cancel of a session thread's calls to the Sender, against the
// scripted Sender on loopback: a cancel cuts a held call, synchronous on a
// watched connection or asynchronous, at once; after it no call goes out;
// it ends a pause and the wait for the connect turn.
#include "session/ConnectTurn.h"
#include "session/SenderCallWatch.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/ThreadState.h"
#include "support/WaitUntil.h"

#include <Sender/ISenderIntf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using QxTest::ScriptedSender;
using Clock = std::chrono::steady_clock;

// Far beyond the time a cut takes: only a call the cancel missed reaches it.
constexpr auto kHang = std::chrono::seconds(60);

class SenderCallWatchTest : public ::testing::Test
{
protected:
    SenderCallWatchTest() : m_receiver(QxTest::makeIceCommunicator({{"Ice.ThreadPool.Client.Size", "2"}}))
    {
        // A held call ends by the cancel or by the test's end, never by a
        // time-out of its own.
        m_main = Sender::ISenderIntfPrx::uncheckedCast(
            m_receiver->stringToProxy(m_sender.proxyString(ScriptedSender::mainName))
                ->ice_timeout(-1)
                ->ice_invocationTimeout(-1));
        m_sender.script(ScriptedSender::mainName, "getSyncTimeout",
                        QxTest::OperationScript().onCall([this](const Ice::Current&) {
                            m_held.open();
                            m_release.wait(kHang);
                        }));
    }
    ~SenderCallWatchTest() override
    {
        m_release.open();
        m_sender.shutdown();
        m_receiver->destroy();
    }

    // Cancels once the Sender holds the call; how long the call took after
    // the cancel.
    std::chrono::milliseconds cancelWhileHeld(Receiver::SenderCallWatch& calls, const std::function<void()>& call)
    {
        Clock::time_point cancelled;
        std::thread canceller([&] {
            if (m_held.wait(kHang)) {
                cancelled = Clock::now();
                calls.cancel();
            }
        });
        call();
        const auto ended = Clock::now();
        canceller.join();
        EXPECT_TRUE(m_held.isOpen()) << "the call did not reach the Sender";
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled);
    }

    ScriptedSender m_sender;
    Ice::CommunicatorPtr m_receiver;
    Sender::ISenderIntfPrx m_main;
    QxTest::Gate m_held, m_release;
};

TEST_F(SenderCallWatchTest, ACancelCutsAHeldCallOnTheWatchedConnection)
{
    Receiver::SenderCallWatch calls("test");
    const auto cut = cancelWhileHeld(calls, [&] {
        calls.watch(m_main);
        EXPECT_THROW(m_main->getSyncTimeout(), Ice::LocalException);
    });
    EXPECT_LT(cut, std::chrono::seconds(10));
    EXPECT_FALSE(m_release.isOpen()) << "the call ended only when the Sender let it go";
}

TEST_F(SenderCallWatchTest, ACancelCancelsAHeldAsynchronousCallItsThreadWaitsFor)
{
    Receiver::SenderCallWatch calls("test");
    Ice::AsyncResultPtr call;
    const auto cut = cancelWhileHeld(calls, [&] {
        call = m_main->begin_getSyncTimeout(calls.completion());
        EXPECT_FALSE(calls.waitFor(call));
    });
    EXPECT_LT(cut, std::chrono::seconds(10));
    // Cancelled, not abandoned: the call has ended with the cancel.
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->isCompleted());
    EXPECT_THROW(m_main->end_getSyncTimeout(call), Ice::InvocationCanceledException);
}

// The waiter may wake only after the cut's owner has also closed the call's
// connection (a session closes its Sender connections right after the cut):
// the call, completed by the close meanwhile, still ends as cancelled.
TEST_F(SenderCallWatchTest, ACallAConnectionCloseEndedAfterTheCancelEndsAsCancelled)
{
    Receiver::SenderCallWatch calls("test");
    const Receiver::SenderCallCut cut = calls.cut();
    std::thread owner([&] {
        if (m_held.wait(kHang)) {
            calls.cancel();
            m_main->ice_getCachedConnection()->close(Ice::ConnectionCloseForcefully);
        }
    });
    // The wait begins once both have happened, as a waiter that wakes late.
    EXPECT_THROW(cut.wait([&](const Ice::CallbackPtr& completed) {
        const Ice::AsyncResultPtr call = m_main->begin_getSyncTimeout(completed);
        owner.join();
        // The close ends the call on an Ice thread; the waiter looks later.
        call->waitForCompleted();
        return call;
    }),
                 Ice::InvocationCanceledException);
    if (owner.joinable())
        owner.join();
}

// Calls that nothing waits for (sent through the cut's send, as the two-way
// mouse calls are): the cancel ends each one the Sender holds, as cancelled,
// and the watch keeps none of them after; a send after the cancel is refused
// before it goes out.
TEST_F(SenderCallWatchTest, ACancelEndsTheHeldCallsThatNothingWaitsFor)
{
    constexpr int kCalls = 3;
    Receiver::SenderCallWatch calls("test");
    const Receiver::SenderCallCut cut = calls.cut();
    // Counts how the calls ended.
    struct Outcomes : IceUtil::Shared
    {
        explicit Outcomes(Sender::ISenderIntfPrx main) : main(std::move(main)) {}
        void ended(const Ice::AsyncResultPtr& call)
        {
            bool wasCancelled = false;
            try {
                main->end_getSyncTimeout(call);
            } catch (const Ice::InvocationCanceledException&) {
                wasCancelled = true;
            } catch (const Ice::Exception&) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            ++(wasCancelled ? cancelled : other);
            changed.notify_all();
        }
        // The send after the cancel asks for another operation, so that the
        // Sender's log tells it from the calls sent before the cancel.
        void late(const Ice::AsyncResultPtr& call)
        {
            try {
                main->end_getTransportCapabilities(call);
            } catch (const Ice::Exception&) {
            }
        }
        const Sender::ISenderIntfPrx main;
        std::mutex mutex;
        std::condition_variable changed;
        int cancelled = 0;
        int other = 0;
    };
    const IceUtil::Handle<Outcomes> outcomes(new Outcomes(m_main));
    const auto ended = [&] { return Ice::newCallback(outcomes, &Outcomes::ended); };
    for (int i = 0; i < kCalls; ++i)
        cut.send([&](const Ice::CallbackPtr& completed) { return m_main->begin_getSyncTimeout(completed); },
                 ended());
    ASSERT_TRUE(m_held.wait(kHang)) << "no call reached the Sender";
    calls.cancel();
    {
        std::unique_lock<std::mutex> lock(outcomes->mutex);
        EXPECT_TRUE(outcomes->changed.wait_for(lock, std::chrono::seconds(20),
                                               [&] { return outcomes->cancelled + outcomes->other == kCalls; }))
            << outcomes->cancelled << " of " << kCalls << " calls ended by the cancel, " << outcomes->other
            << " otherwise";
        EXPECT_EQ(kCalls, outcomes->cancelled);
    }
    EXPECT_FALSE(m_release.isOpen()) << "the calls ended only when the Sender let them go";
    EXPECT_THROW(cut.send(
                     [&](const Ice::CallbackPtr& completed) {
                         return m_main->begin_getTransportCapabilities(completed);
                     },
                     Ice::newCallback(outcomes, &Outcomes::late)),
                 Ice::InvocationCanceledException);
    m_release.open();
    // The calls sent before the cancel may still reach the Sender (they were
    // on their way); the one after it never does. A round trip on the same
    // connection comes after anything sent before it.
    m_main->ice_ping();
    EXPECT_LE(m_sender.log().count(ScriptedSender::mainName, "getSyncTimeout"), static_cast<size_t>(kCalls));
    EXPECT_EQ(0u, m_sender.log().count(ScriptedSender::mainName, "getTransportCapabilities"));
}

TEST_F(SenderCallWatchTest, AfterACancelNoCallGoesOutAndNoWaitWaits)
{
    Receiver::SenderCallWatch calls("test");
    calls.watch(m_main);
    calls.cancel();
    EXPECT_THROW(calls.watch(m_main), Ice::LocalException);
    EXPECT_THROW(calls.asFunction()(m_main->ice_getConnection()), Ice::LocalException);
    EXPECT_EQ(0u, m_sender.log().count(ScriptedSender::mainName, "getSyncTimeout"));
    const auto started = Clock::now();
    EXPECT_FALSE(calls.pause(kHang));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    // A new run takes calls again.
    calls.reset();
    EXPECT_NO_THROW(calls.watch(m_main));
    EXPECT_TRUE(calls.pause(std::chrono::milliseconds(1)));
}

// The wait for the turn ends at the waiter's cancel; a cancelled waiter
// never gets the turn, and the holder keeps it. The waiter is asleep on the
// turn before the cancel comes, so only the wake-up can end its wait.
TEST(ConnectTurnTest, ACancelEndsTheWaitForTheTurn)
{
    constexpr auto kBound = std::chrono::seconds(20);
    Receiver::ConnectTurn turn;
    Receiver::SenderCallWatch holder("holder");
    Receiver::SenderCallWatch waiter("waiter");
    std::optional<Receiver::ConnectTurn::Holder> held;
    held.emplace(holder, turn);
    ASSERT_TRUE(*held);
    std::atomic<int> taken{-1};
    std::atomic<long> waiterThread{0};
    QxTest::Gate ended;
    std::thread thread([&] {
        waiterThread = QxTest::currentThreadId();
        {
            Receiver::ConnectTurn::Holder mine(waiter, turn);
            taken = mine ? 1 : 0;
        }
        ended.open();
    });
    const bool asleep = QxTest::waitUntil(
        [&] { return waiterThread.load() != 0 && QxTest::threadIsSleeping(waiterThread.load()); }, kBound);
    waiter.cancel();
    turn.wakeWaiters();
    const bool woken = ended.wait(kBound);
    // A waiter the cancel did not wake wakes when the turn is given back.
    if (!woken)
        held.reset();
    thread.join();
    ASSERT_TRUE(asleep) << "the waiter never slept on the turn";
    ASSERT_TRUE(woken) << "the cancel and the wake-up did not end the wait for the turn";
    EXPECT_EQ(0, taken.load());
    // Still the holder's: a second waiter, cancelled first, does not get it.
    Receiver::SenderCallWatch late("late");
    late.cancel();
    EXPECT_FALSE(Receiver::ConnectTurn::Holder(late, turn));
}

} // namespace
