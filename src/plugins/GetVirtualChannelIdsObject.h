#pragma once
// GUI-thread work of the plug-in session's channel list: the ids of the
// session's virtual channels, in the session's order.
#include "plugins/PluginSessionWorkObject.h"

#include <string>
#include <vector>

namespace Receiver {

class GetVirtualChannelIdsObject : public PluginSessionWorkObject
{
public:
    GetVirtualChannelIdsObject(IPluginDirector* director, int sessionNumber);

    std::vector<std::string> result;

protected:
    ~GetVirtualChannelIdsObject() override;
    void run() override;
};

} // namespace Receiver
