#pragma once
// GUI-thread work of the plug-in session's createVirtualChannel: asks the
// receiver session for a new channel of the type and attaches a new plug-in
// channel object to it.
#include "plugins/PluginSessionWorkObject.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace KvrPlugin {
class IVirtualChannel;
}

namespace Receiver {

class CreateVirtualChannelObject : public PluginSessionWorkObject
{
public:
    CreateVirtualChannelObject(IPluginDirector* director, int sessionNumber, const std::string& channelType);

    boost::shared_ptr<KvrPlugin::IVirtualChannel> result;

protected:
    ~CreateVirtualChannelObject() override;
    // Throws KvrPlugin::PluginException when the session is not connected.
    void run() override;

private:
    const std::string m_channelType;
};

} // namespace Receiver
