#pragma once
// GUI-thread work of the plug-in session's createVirtualChannel, in two
// steps around the Sender's part, which the plug-in's thread waits for:
// CreateVirtualChannelObject takes the session's channel opener, and
// AdoptVirtualChannelObject hands the opened channel to the session and
// attaches a new plug-in channel object to it.
#include "plugins/PluginSessionWorkObject.h"
#include "session/VirtualChannelSessionIntf.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace KvrPlugin {
class IVirtualChannel;
}

namespace Receiver {

class VirtualChannelOpener;

class CreateVirtualChannelObject : public PluginSessionWorkObject
{
public:
    CreateVirtualChannelObject(IPluginDirector* director, int sessionNumber);

    std::shared_ptr<VirtualChannelOpener> opener;

protected:
    ~CreateVirtualChannelObject() override;
    // Throws KvrPlugin::PluginException when the session is not connected.
    void run() override;
};

class AdoptVirtualChannelObject : public PluginSessionWorkObject
{
public:
    AdoptVirtualChannelObject(IPluginDirector* director, int sessionNumber,
                              std::shared_ptr<VirtualChannelOpener> opener,
                              KvrCore::VirtualChannelSessionIntfPtr channel, std::string channelType);

    boost::shared_ptr<KvrPlugin::IVirtualChannel> result;

protected:
    ~AdoptVirtualChannelObject() override;
    // Throws KvrPlugin::PluginException when the session did not take the
    // channel (it disconnected meanwhile).
    void run() override;

private:
    const std::shared_ptr<VirtualChannelOpener> m_opener;
    const KvrCore::VirtualChannelSessionIntfPtr m_channel;
    const std::string m_channelType;
};

} // namespace Receiver
