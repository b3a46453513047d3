#pragma once
// Passes a session's events to a plug-in's COM listener, queued on the
// command thread of the plug-in's object family; the reporting thread never
// waits for the plug-in.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IReceiverSessionListener.h"

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class ComReceiverSessionListenerAdapter : public IReceiverSessionListener
{
public:
    // Holds a reference on the listener (none for null: its events are dropped).
    ComReceiverSessionListenerAdapter(ICoReceiverSessionListener* listener,
                                      std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComReceiverSessionListenerAdapter() override;

    ComReceiverSessionListenerAdapter(const ComReceiverSessionListenerAdapter&) = delete;
    ComReceiverSessionListenerAdapter& operator=(const ComReceiverSessionListenerAdapter&) = delete;

    void onConnected() override;
    void onDisconnected() override;
    void onVirtualChannelCreated(const std::string& channelId, const std::string& channelType) override;
    void onVirtualChannelDestroyed(const std::string& channelId) override;

private:
    ICoReceiverSessionListener* m_listener;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
