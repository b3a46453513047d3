#pragma once
// A plug-in session's listener until a plug-in adds its own: does nothing.
#include "plugins/IReceiverSessionListener.h"

namespace KvrPlugin {

class NullReceiverSessionListener : public IReceiverSessionListener
{
public:
    void onConnected() override;
    void onDisconnected() override;
    void onVirtualChannelCreated(const std::string& channelId, const std::string& channelType) override;
    void onVirtualChannelDestroyed(const std::string& channelId) override;
};

} // namespace KvrPlugin
