#pragma once
// Base of the plug-in channel's GUI-thread work: finds the channel's session
// handle through the director and the receiver session when the work runs.
#include "plugins/PluginSessionWorkObject.h"

#include <memory>
#include <string>

namespace Receiver {

class VirtualChannelSession;

class PluginChannelWorkObject : public PluginSessionWorkObject
{
public:
    PluginChannelWorkObject(IPluginDirector* director, int sessionNumber, const std::string& channelId);

protected:
    ~PluginChannelWorkObject() override;

    // GUI thread. Throws Utilities::Exception when the session or the
    // channel is gone.
    // Shared for the length of the call that uses it.
    std::shared_ptr<VirtualChannelSession> channelSession() const;

    const std::string m_channelId;
};

} // namespace Receiver
