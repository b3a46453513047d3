#pragma once
// Hears of receiver sessions that come and go.
#include <string>

namespace KvrPlugin {

class ISessionManagerListener
{
public:
    virtual ~ISessionManagerListener() = default;
    virtual void onSessionCreated(const std::string& sessionId) = 0;
    virtual void onSessionDestroyed(const std::string& sessionId) = 0;
};

} // namespace KvrPlugin
