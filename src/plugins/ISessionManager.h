#pragma once
// Lists the receiver's sessions for a plug-in.
#include <string>
#include <vector>

namespace KvrPlugin {

class ISessionManager
{
public:
    virtual ~ISessionManager() = default;
    // The ids of all receiver sessions; waits for the GUI thread.
    virtual std::vector<std::string> getAvailableSessionIds() const = 0;
};

} // namespace KvrPlugin
