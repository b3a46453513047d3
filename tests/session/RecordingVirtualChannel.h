#pragma once
// A plug-in channel for device-session tests: records what the Sender's side
// hands it, answers two-way messages with the bytes reversed, fails every
// call from the Sender's side with PluginException while `failing` is set,
// and holds two-way messages until `holdReplies` opens, when one is given.
#include "core/PluginException.h"
#include "plugins/IVirtualChannel.h"
#include "support/Gate.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace QxSessionTest {

class RecordingVirtualChannel : public KvrPlugin::IVirtualChannel
{
public:
    void addListener(boost::shared_ptr<KvrPlugin::IVirtualChannelListener>) override {}
    std::string getId() override { return std::string(); }
    std::string getType() override { return std::string(); }
    bool isReadyToSend() const override { return false; }
    void sendMsgAsync(const std::vector<char>&) override {}
    void sendMsgSync(const std::vector<char>&, std::vector<char>&) override {}

    void doSendMsgAsync(const std::vector<char>& message) override
    {
        failIfAsked();
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(message);
    }
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override
    {
        ++syncCalls;
        if (holdReplies)
            holdReplies->wait();
        failIfAsked();
        reply.assign(message.rbegin(), message.rend());
    }
    void doReadyToSend() override
    {
        ++readyCalls;
        failIfAsked();
    }
    bool hasListener() override { return true; }

    std::vector<std::vector<char>> messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::atomic<bool> failing{false};
    std::atomic<int> readyCalls{0};
    std::atomic<int> syncCalls{0};
    QxTest::Gate* holdReplies = nullptr;

private:
    void failIfAsked()
    {
        if (failing)
            throw KvrPlugin::PluginException("the plug-in's listener failed");
    }

    std::mutex mutex;
    std::vector<std::vector<char>> received;
};

} // namespace QxSessionTest
