#pragma once
// Passes the Sender's side of a virtual channel to a plug-in's COM listener.
// Readiness and one-way messages are queued on the command thread of the
// plug-in's object family (the message copied at once); a synchronous
// message calls the plug-in at once on the caller's thread and waits for its
// answer, so it can overtake events still queued. A synchronous call that
// the plug-in fails, or that has no listener to go to, is logged and raised
// as PluginException.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IVirtualChannelListener.h"

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class ComVirtualChannelListenerAdapter : public IVirtualChannelListener
{
public:
    // Holds a reference on the listener (none for null: its events are
    // dropped and a synchronous message fails).
    ComVirtualChannelListenerAdapter(ICoVirtualChannelListener* listener,
                                     std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComVirtualChannelListenerAdapter() override;

    ComVirtualChannelListenerAdapter(const ComVirtualChannelListenerAdapter&) = delete;
    ComVirtualChannelListenerAdapter& operator=(const ComVirtualChannelListenerAdapter&) = delete;

    void onReadyToSend() override;
    void onMsgAsync(const std::vector<char>& message) override;
    void onMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;

private:
    ICoVirtualChannelListener* m_listener;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
