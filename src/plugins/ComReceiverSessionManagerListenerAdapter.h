#pragma once
// Passes session-manager events to a plug-in's COM listener, queued on the
// command thread of the plug-in's object family; the reporting thread never
// waits for the plug-in.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IReceiverSessionManagerListener.h"

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class ComReceiverSessionManagerListenerAdapter : public IReceiverSessionManagerListener
{
public:
    // Holds a reference on the listener (none for null: its events are dropped).
    ComReceiverSessionManagerListenerAdapter(ICoReceiverSessionManagerListener* listener,
                                             std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComReceiverSessionManagerListenerAdapter() override;

    ComReceiverSessionManagerListenerAdapter(const ComReceiverSessionManagerListenerAdapter&) = delete;
    ComReceiverSessionManagerListenerAdapter& operator=(const ComReceiverSessionManagerListenerAdapter&) = delete;

    void onSessionCreated(const std::string& sessionId) override;
    void onSessionDestroyed(const std::string& sessionId) override;

private:
    ICoReceiverSessionManagerListener* m_listener;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
