#pragma once
#include <cstdint>
#include <string>

namespace Utilities {

// Puts a message of the Sender in front of the user; the UI director
// answers it, found in the registry as "UIDirector".
class IDisplayMessage
{
public:
    virtual ~IDisplayMessage() = default;
    virtual void show(int reason, const std::string& message) = 0;
    // A message from the notification plane of one session: a director that
    // keeps one message in front of the user per session overrides it.
    virtual void showForSession(int32_t /*sessionId*/, int reason, const std::string& message)
    {
        show(reason, message);
    }
};

} // namespace Utilities
