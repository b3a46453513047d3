// The mailbox that hands session threads' work to the GUI thread: a flood of
// posts from several threads leaves one post waiting per session and kind,
// the last one, and one wake-up; different kinds are never lost; the posts
// run on the GUI thread in the order of their latest post.
#include "core/GuiMailbox.h"
#include "support/HandledEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace GuiMailboxTesting {

enum Kind
{
    Codec,
    Lens,
    Disconnected,
    KindCount
};

// What ran, on which thread, in order.
struct Runs
{
    std::vector<std::string> texts;
    std::map<std::pair<int, int>, int> values; // (session, kind): last value run
    int offGuiThread = 0;
    void add(int session, int kind, int value)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offGuiThread;
        texts.push_back(std::to_string(session) + ":" + std::to_string(kind) + "=" + std::to_string(value));
        values[{session, kind}] = value;
    }
    // The value of the session and kind that ran last; -1 when none ran.
    int last(int session, int kind) const
    {
        auto found = values.find({session, kind});
        return found == values.end() ? -1 : found->second;
    }
};

class GuiMailboxTest : public ::testing::Test
{
protected:
    void post(int session, int kind, int value)
    {
        mailbox.post(session, kind, [this, session, kind, value] { runs.add(session, kind, value); });
    }

    Runs runs;
    Utilities::GuiMailbox mailbox{KindCount};
    // The events that reach the mailbox: the wake-ups.
    QxTest::HandledEvents counter{&mailbox};
};

TEST_F(GuiMailboxTest, AFloodFromSeveralThreadsLeavesTheLastPostOfEachSessionAndKind)
{
    // Each thread is a session of its own: codec and lens notices by turns,
    // and one disconnect in the middle that no later notice may replace.
    constexpr int kThreads = 4;
    constexpr int kPosts = 20000;
    std::vector<std::thread> threads;
    for (int session = 0; session < kThreads; ++session)
        threads.emplace_back([this, session] {
            for (int n = 0; n < kPosts; ++n) {
                post(session, n % 2 ? Lens : Codec, n);
                if (n == kPosts / 2)
                    post(session, Disconnected, n);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(mailbox.depth(), size_t(kThreads * KindCount));
    EXPECT_EQ(mailbox.bound(), size_t(kThreads * KindCount));
    EXPECT_LE(mailbox.deepest(), mailbox.bound());
    EXPECT_TRUE(runs.texts.empty()); // nothing ran off the GUI thread's loop
    EXPECT_EQ(counter.count(), 0);    // not delivered yet

    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(counter.count(), 1) << "one wake-up for all the posts";
    EXPECT_EQ(runs.offGuiThread, 0);
    EXPECT_EQ(runs.texts.size(), size_t(kThreads * KindCount));
    for (int session = 0; session < kThreads; ++session) {
        SCOPED_TRACE(session);
        EXPECT_EQ(runs.last(session, Codec), kPosts - 2);
        EXPECT_EQ(runs.last(session, Lens), kPosts - 1);
        EXPECT_EQ(runs.last(session, Disconnected), kPosts / 2);
    }
    EXPECT_EQ(mailbox.depth(), 0u);

    // A later post wakes the GUI thread again.
    post(0, Codec, 7);
    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(counter.count(), 2);
    EXPECT_EQ(runs.texts.back(), "0:0=7");
}

TEST_F(GuiMailboxTest, AForgottenSessionsPostsGoAndItNoLongerCountsInTheBound)
{
    std::thread([this] {
        post(0, Codec, 1);
        post(0, Lens, 2);
        post(1, Codec, 3);
    }).join();
    EXPECT_EQ(mailbox.bound(), size_t(2 * KindCount));
    mailbox.forget(0);
    EXPECT_EQ(mailbox.depth(), 1u);
    EXPECT_EQ(mailbox.bound(), size_t(KindCount));
    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(runs.texts, (std::vector<std::string>{"1:0=3"}));
    // Sessions made and gone one after another leave the bound where it was.
    for (int session = 2; session < 100; ++session) {
        post(session, Disconnected, session);
        mailbox.forget(session);
    }
    EXPECT_EQ(mailbox.depth(), 0u);
    EXPECT_EQ(mailbox.bound(), size_t(KindCount));
}

TEST_F(GuiMailboxTest, PostsRunInTheOrderOfTheirLatestPost)
{
    std::thread([this] {
        post(0, Codec, 1);
        post(0, Disconnected, 2);
        post(1, Codec, 3);
        post(0, Codec, 4); // moves behind the disconnect
    }).join();
    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(runs.texts, (std::vector<std::string>{"0:2=2", "1:0=3", "0:0=4"}));
}

TEST_F(GuiMailboxTest, RunOnTheGuiThreadRunsAtOnceInPlaceOfTheOlderWaitingPost)
{
    std::thread([this] {
        post(0, Codec, 1);
        post(0, Lens, 2);
    }).join();
    mailbox.run(0, Codec, [this] { runs.add(0, Codec, 3); });
    EXPECT_EQ(runs.texts, std::vector<std::string>{"0:0=3"});
    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(runs.texts, (std::vector<std::string>{"0:0=3", "0:1=2"}));

    // Off the GUI thread it posts.
    std::thread([this] { mailbox.run(1, Lens, [this] { runs.add(1, Lens, 4); }); }).join();
    EXPECT_EQ(runs.texts.size(), 2u);
    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(runs.texts.back(), "1:1=4");
    EXPECT_EQ(runs.offGuiThread, 0);
}

TEST_F(GuiMailboxTest, AWorkThatThrowsLeavesTheOthersToRun)
{
    mailbox.post(0, Codec, [] { throw std::runtime_error("refused"); });
    post(0, Lens, 1);
    QCoreApplication::sendPostedEvents(&mailbox);
    EXPECT_EQ(runs.texts, std::vector<std::string>{"0:1=1"});
}

TEST(GuiMailbox, AKindOutsideTheRangeIsRefused)
{
    Utilities::GuiMailbox mailbox(2);
    EXPECT_THROW(mailbox.post(0, 2, [] {}), std::invalid_argument);
    EXPECT_THROW(mailbox.run(0, -1, [] {}), std::invalid_argument);
    EXPECT_EQ(mailbox.depth(), 0u);
    EXPECT_THROW(Utilities::GuiMailbox(0), std::invalid_argument);
}

TEST(GuiMailbox, PostsStillWaitingGoWithTheMailbox)
{
    auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        Utilities::GuiMailbox mailbox(1);
        std::thread([&] { mailbox.post(0, 0, [held, &ran] { ran = true; }); }).join();
        EXPECT_EQ(held.use_count(), 2);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace GuiMailboxTesting
