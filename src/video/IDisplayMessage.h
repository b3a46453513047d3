#pragma once
#include <string>

namespace Utilities {

// Puts a message of the Sender in front of the user; the UI director
// answers it, found in the registry as "UIDirector".
class IDisplayMessage
{
public:
    virtual ~IDisplayMessage() = default;
    virtual void show(int reason, const std::string& message) = 0;
};

} // namespace Utilities
