// The connect thread's wait for the authentication: it ends at the runner's
// cancel while the authentication still waits on something no cancel cuts,
// and the result stays for the waits that come once the authentication has
// ended.
#include "session/AuthenticationRunner.h"
#include "support/Gate.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr std::chrono::seconds kRunnerWaitGuard{20};

// An authentication that answers `code` once the test releases it.
class ReleasedAuthentication : public Receiver::AuthenticationRunner
{
public:
    explicit ReleasedAuthentication(int code) : m_code(code) {}
    ~ReleasedAuthentication() override
    {
        release();
        join();
    }

    void release() { m_release->open(); }
    bool waitUntilEntered() { return m_entered->wait(kRunnerWaitGuard); }

protected:
    Receiver::AuthenticationResult authenticate(const std::string&, int) override
    {
        m_entered->open();
        m_release->wait(kRunnerWaitGuard);
        Receiver::AuthenticationResult result;
        result.code = m_code;
        return result;
    }

private:
    const int m_code;
    const std::shared_ptr<QxTest::Gate> m_entered = std::make_shared<QxTest::Gate>();
    const std::shared_ptr<QxTest::Gate> m_release = std::make_shared<QxTest::Gate>();
};

TEST(AuthenticationRunnerTest, TheWaitForTheResultEndsAtTheCancelAndTheResultStaysForLaterWaits)
{
    ReleasedAuthentication runner(8);
    // Never started: failure, at once.
    std::optional<Receiver::AuthenticationResult> result = runner.joinUnlessCancelled();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(1, result->code);

    runner.start("127.0.0.1", 1);
    ASSERT_TRUE(runner.waitUntilEntered());
    QxTest::Gate returned;
    std::thread connectThread([&] {
        result = runner.joinUnlessCancelled();
        returned.open();
    });
    runner.cancel();
    const bool ended = returned.wait(kRunnerWaitGuard);
    EXPECT_TRUE(ended) << "the wait for the authentication outlasted the cancel";
    runner.release();
    connectThread.join();
    EXPECT_FALSE(result.has_value()) << "a result while the authentication still waited";

    // Once the authentication has ended its result stays, the cancel
    // notwithstanding.
    EXPECT_EQ(8, runner.join().code);
    result = runner.joinUnlessCancelled();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(8, result->code);
}

// An authentication whose first run waits for what only its cancel ends:
// a prompt or a message the caller's own thread would have to close.
class WaitingForTheCaller : public Receiver::AuthenticationRunner
{
public:
    ~WaitingForTheCaller() override
    {
        cancel();
        join();
    }

    bool waitUntilEntered() { return m_entered.wait(kRunnerWaitGuard); }
    std::atomic<int> runs{0};

protected:
    Receiver::AuthenticationResult authenticate(const std::string&, int) override
    {
        Receiver::AuthenticationResult result;
        if (runs++ > 0)
            return result;
        m_entered.open();
        m_cancelled.wait(kRunnerWaitGuard * 6);
        result.code = 7;
        return result;
    }
    void cancelPending() override { m_cancelled.open(); }

private:
    QxTest::Gate m_entered;
    QxTest::Gate m_cancelled;
};

// A connect that gave up on its authentication (its wait ended at a cancel
// that came before the authentication met it) is followed by another: the
// next start ends the first authentication's wait, without the caller, and
// the second's result is its own.
TEST(AuthenticationRunnerTest, StartEndsAnAuthenticationStillWaitingForTheCaller)
{
    WaitingForTheCaller runner;
    runner.start("127.0.0.1", 1);
    ASSERT_TRUE(runner.waitUntilEntered());
    {
        QxTest::HangGuard guard("starting while the last authentication waits for the caller",
                                std::chrono::seconds(60));
        runner.start("127.0.0.1", 1);
    }
    std::optional<Receiver::AuthenticationResult> result = runner.joinUnlessCancelled();
    ASSERT_TRUE(result.has_value()) << "the new authentication came cancelled";
    EXPECT_EQ(0, result->code);
    EXPECT_EQ(2, runner.runs.load());
}

} // namespace
