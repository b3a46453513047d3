// The pieces every automation session object shares: the Sender address, the
// ordered event sender and the prompt record.
#include "automation/PromptRecord.h"
#include "automation/SenderAddress.h"
#include "automation/SessionEventSender.h"
#include "core/CustomEventObject.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Receiver::PromptAnswer;
using Receiver::PromptRecord;
using Receiver::SenderAddress;
using Receiver::SessionEventSender;

// One row of the table; `address` is compared only when `accepted` is true.
struct AddressCase
{
    const char* label;
    std::string host;
    int port;
    bool accepted;
    std::string address;
};

TEST(SenderAddressTest, ComposesOrRefusesEachCase)
{
    // The rows sit on both sides of each limit: ports 1 and 65535 pass while 0 and 65536 fail, and
    // a host of 255 bytes passes while 256 fails. The host with a NUL is built with its length, 5;
    // from the bare literal it would be just "ho".
    const std::vector<AddressCase> cases = {
        {"default port gives the bare host", "sender.example", 42966, true, "sender.example"},
        {"other port is appended", "sender.example", 5000, true, "sender.example:5000"},
        {"empty host passes", "", 42966, true, ""},
        {"empty host with a port", "", 5000, true, ":5000"},
        {"lowest port", "h", 1, true, "h:1"},
        {"highest port", "h", 65535, true, "h:65535"},
        {"255-byte host", std::string(255, 'a'), 42966, true, std::string(255, 'a')},
        {"port 0", "h", 0, false, ""},
        {"negative port", "h", -5, false, ""},
        {"port 65536", "h", 65536, false, ""},
        {"INT_MIN", "h", INT_MIN, false, ""},
        {"INT_MAX", "h", INT_MAX, false, ""},
        {"256-byte host", std::string(256, 'a'), 42966, false, ""},
        {"newline in host", "host\nname", 42966, false, ""},
        {"NUL in host", std::string("ho\0st", 5), 5000, false, ""},
        {"DEL in host", "host\x7f", 5000, false, ""},
    };
    for (const AddressCase& c : cases) {
        // A marker value: it must survive a refusal, which shows that compose() writes the address
        // only on success and puts the reason in `why`.
        std::string address = "untouched";
        std::string why;
        EXPECT_EQ(SenderAddress::compose(c.host, c.port, address, why), c.accepted) << c.label;
        if (c.accepted)
            EXPECT_EQ(address, c.address) << c.label;
        else {
            EXPECT_EQ(address, "untouched") << c.label;
            EXPECT_FALSE(why.empty()) << c.label;
        }
    }
}

TEST(SessionEventSenderTest, SendsInOrderOnItsOwnThreadFromManyRaisers)
{
    // Room for 4096 events, so all 1000 posts fit even if the sender's thread has not sent one
    // yet.
    SessionEventSender sender("Test", 4096);
    std::mutex mutex;
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    // One raiser: order is the order of post().
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(sender.post(
            [&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(i);
                threads.push_back(std::this_thread::get_id());
            },
            "event"));
    ASSERT_TRUE(QxTest::waitUntil(
        [&] {
            // Taken afresh for each check and released between checks; holding it throughout would
            // keep the sender's thread from adding to `seen`.
            std::lock_guard<std::mutex> lock(mutex);
            return seen.size() == 1000;
        },
        30s));
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seen[i], i);
    for (const auto& id : threads) {
        // Every event ran on one and the same thread, and that thread is not the one that posted.
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(sender.dropped(), 0u);
}

TEST(SessionEventSenderTest, FullQueueDropsAndCountsAndRecoversAfterTheBurst)
{
    SessionEventSender sender("Test", 3);
    QxTest::Gate entered;
    QxTest::Gate release;
    std::atomic<int> sent{0};
    ASSERT_TRUE(sender.post(
        [&] {
            entered.open();
            release.wait();
            ++sent;
        },
        "blocking"));
    // Once the first event is running it no longer takes up a place in the queue, so exactly three
    // posts fit and the next five are refused. Without this wait the first event might still be
    // queued and the third post would fail.
    ASSERT_TRUE(entered.wait());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sender.post([&] { ++sent; }, "queued"));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(sender.post([&] { ++sent; }, "overflow"));
    EXPECT_EQ(sender.dropped(), 5u);

    // A prompt that finds the queue full is cancelled at once.
    auto prompt = std::make_shared<PromptRecord>("OnPromptUsernamePassword", 60s);
    EXPECT_FALSE(sender.postPrompt(prompt, [] {}, "OnPromptUsernamePassword"));
    EXPECT_EQ(prompt->state(), PromptRecord::State::Cancelled);

    release.open();
    // 4 is the blocking event plus the three queued ones. By then the queue is empty, so the next
    // post finds room.
    ASSERT_TRUE(QxTest::waitUntil([&] { return sent.load() == 4; }, 30s));
    EXPECT_TRUE(sender.post([&] { ++sent; }, "after"));
    ASSERT_TRUE(QxTest::waitUntil([&] { return sent.load() == 5; }, 30s));
    // The refused prompt counts as a drop as well: 5 events + 1 prompt = 6. Recovery does not
    // reset the count.
    EXPECT_EQ(sender.dropped(), 6u);
}

TEST(SessionEventSenderTest, CloseDropsQueuedEventsReleasesPromptsAndNeverWaitsForTheCurrentCall)
{
    // The count is the whole process's: a sender of an earlier test whose
    // thread is still ending would move it meanwhile (and could stand in for
    // this sender's thread), so the test starts once there is none.
    ASSERT_TRUE(QxTest::waitUntil([] { return SessionEventSender::liveThreads() == 0; }, 30s));
    // Shared with the sender's thread, which may outlive this test if the
    // checks below fail.
    auto entered = std::make_shared<QxTest::Gate>();
    auto release = std::make_shared<QxTest::Gate>();
    // Raised by both the queued event and the prompt's call, so a final 0 shows that neither ran.
    auto later = std::make_shared<std::atomic<int>>(0);
    auto prompt = std::make_shared<PromptRecord>("OnPromptPamResponse", 60s);
    {
        SessionEventSender sender("Test");
        ASSERT_TRUE(sender.post(
            [entered, release] {
                entered->open();
                release->wait();
            },
            "blocking"));
        ASSERT_TRUE(entered->wait());
        ASSERT_TRUE(sender.post([later] { ++*later; }, "queued"));
        ASSERT_TRUE(sender.postPrompt(prompt, [later] { ++*later; }, "OnPromptPamResponse"));
        EXPECT_EQ(1, SessionEventSender::liveThreads());
        // Destroyed while an event is being sent: returns without waiting.
    }
    // The prompt's own limit is 60 s, so a cancelled state here comes from the sender's
    // destruction, not from a time-out.
    EXPECT_EQ(prompt->state(), PromptRecord::State::Cancelled);
    PromptAnswer answer;
    answer.response = "untouched";
    // Waiting on a cancelled prompt returns false and leaves the caller's answer as it was.
    EXPECT_FALSE(prompt->wait(answer));
    EXPECT_EQ(answer.response, "untouched");
    // Opened only after the sender is gone: a destructor that waited for the current call would
    // have been held up at the closing brace above.
    release->open();
    // The thread ends by itself once its call has returned; nothing queued runs.
    ASSERT_TRUE(QxTest::waitUntil([] { return SessionEventSender::liveThreads() == 0; }, 30s));
    EXPECT_EQ(later->load(), 0);
}

TEST(SessionEventSenderTest, WaitForCurrentWaitsOnlyForTheEventBeingSent)
{
    SessionEventSender sender("Test");
    // With nothing being sent there is nothing to wait for, so even a zero limit succeeds.
    EXPECT_TRUE(sender.waitForCurrent(0ms));
    QxTest::Gate entered;
    QxTest::Gate release;
    ASSERT_TRUE(sender.post(
        [&] {
            entered.open();
            release.wait();
        },
        "blocking"));
    ASSERT_TRUE(entered.wait());
    // The event is held at the gate, so the limit of 1 ms has to run out.
    EXPECT_FALSE(sender.waitForCurrent(1ms));
    // Opened from a second thread because this one is about to wait. Either order gives true: the
    // event ends during the wait or before it.
    std::thread releaser([&] { release.open(); });
    EXPECT_TRUE(sender.waitForCurrent(30s));
    releaser.join();
}

TEST(SessionEventSenderTest, AnEventThatThrowsDoesNotStopTheOnesAfterIt)
{
    SessionEventSender sender("Test");
    std::atomic<int> sent{0};
    // post() reports only that the event was queued, so it returns true although the event will
    // throw.
    ASSERT_TRUE(sender.post([] { throw std::runtime_error("client gone"); }, "throwing"));
    // An int is not a std::exception, so a handler for that type alone would miss it, and an
    // exception that leaves a thread's function ends the process.
    ASSERT_TRUE(sender.post([] { throw 7; }, "throwing"));
    ASSERT_TRUE(sender.post([&] { ++sent; }, "after"));
    ASSERT_TRUE(QxTest::waitUntil([&] { return sent.load() == 1; }, 30s));
}

TEST(PromptRecordTest, AnswerReachesTheWaiterExactly)
{
    auto prompt = std::make_shared<PromptRecord>("OnPromptUsernamePassword", 60s);
    PromptAnswer given;
    given.ok = true;
    // Five bytes with a NUL in the middle; passed on as a C string, the name would arrive as "us".
    given.userName = std::string("us\0er", 5);
    given.password = "p\xc3\xa4ss";
    // The answer may land before or during the wait below, and wait() must deliver it in both
    // cases.
    std::thread client([&] { EXPECT_TRUE(prompt->answer(given)); });
    PromptAnswer got;
    EXPECT_TRUE(prompt->wait(got));
    client.join();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.userName, given.userName);
    EXPECT_EQ(got.password, given.password);
    EXPECT_FALSE(prompt->answer(given)) << "a prompt is answered once";
}

TEST(PromptRecordTest, TimeOutCancelsAndALateAnswerWritesNothing)
{
    // Nobody answers, so wait() gives up after 20 ms. The cancelled state is final, which is why
    // the answer below is refused.
    auto prompt = std::make_shared<PromptRecord>("OnPromptUsernamePassword", 20ms);
    PromptAnswer got;
    got.userName = "before";
    EXPECT_FALSE(prompt->wait(got));
    EXPECT_EQ(got.userName, "before");
    EXPECT_EQ(prompt->state(), PromptRecord::State::Cancelled);
    PromptAnswer late;
    late.ok = true;
    late.userName = "late";
    EXPECT_FALSE(prompt->answer(late));
}

TEST(PromptRecordTest, CancelReleasesAWaiterAtOnce)
{
    // With a limit of one hour, a quick end can only come from cancel().
    auto prompt = std::make_shared<PromptRecord>("OnPromptPamResponse", std::chrono::hours(1));
    QxTest::Gate waiting;
    // Starts as true, so the false checked at the end must have come from wait().
    std::atomic<bool> result{true};
    std::thread raiser([&] {
        PromptAnswer got;
        waiting.open();
        result = prompt->wait(got);
    });
    // The gate opens just before wait() is entered, so the cancel may come slightly earlier than
    // the wait or during it; both must release the raiser.
    ASSERT_TRUE(waiting.wait());
    prompt->cancel("the handler was removed");
    raiser.join();
    EXPECT_FALSE(result.load());
}

TEST(PromptRecordTest, ShutdownReleasesAWaiter)
{
    auto prompt = std::make_shared<PromptRecord>("OnPromptPamResponse", std::chrono::hours(1));
    // The flag belongs to the whole process. The result is kept in a local and the flag cleared
    // before anything is checked, so later tests do not start in shutdown.
    Utilities::CustomEventObject::setShutdownStarted(true);
    PromptAnswer got;
    const bool answered = prompt->wait(got);
    Utilities::CustomEventObject::setShutdownStarted(false);
    EXPECT_FALSE(answered);
    EXPECT_EQ(prompt->state(), PromptRecord::State::Cancelled);
}

TEST(PromptRecordTest, RaisedOnTheGuiThreadIsCancelledAtOnce)
{
    if (!QCoreApplication::instance())
        GTEST_SKIP() << "needs the test program's application object";
    // raise() still returns a record, not null, but one already cancelled: a wait on this thread
    // would stop its event handling for up to the full hour.
    auto onGui = PromptRecord::raise("OnPromptUsernamePassword", std::chrono::hours(1));
    EXPECT_EQ(onGui->state(), PromptRecord::State::Cancelled);
    PromptAnswer got;
    EXPECT_FALSE(onGui->wait(got));

    std::shared_ptr<PromptRecord> elsewhere;
    // Joined within the same statement, so `elsewhere` is set and can be read without a lock.
    // Raised off the GUI thread, the same prompt stays open.
    std::thread([&] { elsewhere = PromptRecord::raise("OnPromptUsernamePassword", std::chrono::hours(1)); }).join();
    EXPECT_TRUE(elsewhere->isOpen());
}

} // namespace
