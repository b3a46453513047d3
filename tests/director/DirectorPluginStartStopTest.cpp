// The director's end reaches a plug-in start still in progress: the host
// starts under the plug-in thread's stop token, and the director's stop asks
// for it, so a start that would wait for a long time-out ends at once.
#include "DirectorFixture.h"
#include "core/StopToken.h"
#include "director/IPluginHost.h"
#include "support/Gate.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A "plug-in start" that waits, as a start waits for a silent plug-in, until
// the stop token current on its thread asks it to end.
class WaitingPluginHost : public Receiver::IPluginHost
{
public:
    std::shared_ptr<void> startController(Receiver::UIDirector*, const std::string&, int,
                                          const Ice::CommunicatorPtr&) override
    {
        const std::shared_ptr<Utilities::StopToken> stop = Utilities::StopToken::current();
        hadToken = stop != nullptr;
        started.open();
        if (!stop)
            return nullptr;
        std::mutex mutex;
        std::condition_variable woken;
        const int wake = stop->addWake([&] {
            { std::lock_guard<std::mutex> lock(mutex); }
            woken.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            stopSeen = woken.wait_for(lock, std::chrono::seconds(60), [&] { return stop->isRequested(); });
        }
        stop->removeWake(wake);
        return nullptr;
    }

    QxTest::Gate started;
    std::atomic<bool> hadToken{false};
    std::atomic<bool> stopSeen{false};
};

class DirectorPluginStartStopTest : public DirectorTest::DirectorFixture
{
};

TEST_F(DirectorPluginStartStopTest, TheDirectorsEndStopsAPluginStartInProgress)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", true);
    auto host = std::make_shared<WaitingPluginHost>();
    Receiver::UIDirectorParts withHost = parts();
    withHost.plugins = host;
    director = Receiver::UIDirector::createInstance(1, nullptr, &app, false, withHost);
    director->startPluginController();
    ASSERT_TRUE(host->started.wait(std::chrono::seconds(60)));
    EXPECT_TRUE(host->hadToken.load()) << "the plug-in start runs without a stop token";

    destroy();
    EXPECT_TRUE(host->stopSeen.load()) << "the director's end did not reach the plug-in start";
    Receiver::setBoolProperty("Plugins.IsEnabled", false);
}

} // namespace
