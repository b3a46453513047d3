#pragma once
// GUI-thread work of the plug-in session's getVirtualChannel: a new plug-in
// channel object for an existing channel, attached in place of the one
// attached before.
#include "plugins/PluginChannelWorkObject.h"

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {
class IVirtualChannel;
}

namespace Receiver {

class GetVirtualChannelObject : public PluginChannelWorkObject
{
public:
    GetVirtualChannelObject(IPluginDirector* director, int sessionNumber, const std::string& channelId);

    boost::shared_ptr<KvrPlugin::IVirtualChannel> result;

protected:
    ~GetVirtualChannelObject() override;
    void run() override;
};

} // namespace Receiver
