#pragma once
// Hears of one session's connection and of its virtual channels.
#include <string>

namespace KvrPlugin {

class ISessionListener
{
public:
    virtual ~ISessionListener() = default;
    virtual void onConnected() = 0;
    virtual void onDisconnected() = 0;
    virtual void onVirtualChannelCreated(const std::string& channelId, const std::string& channelType) = 0;
    virtual void onVirtualChannelDestroyed(const std::string& channelId) = 0;
};

} // namespace KvrPlugin
