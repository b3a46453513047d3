// The connect thread's wait for the authentication: it ends at the runner's
// cancel while the authentication still waits on something no cancel cuts,
// and the result stays for the waits that come once the authentication has
// ended.
#include "session/AuthenticationRunner.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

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

} // namespace
