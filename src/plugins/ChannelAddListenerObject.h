#pragma once
// GUI-thread work of the plug-in channel's addListener: tells the Sender's
// side, through the channel's session handle, that the receiver's end is
// ready.
#include "plugins/PluginChannelWorkObject.h"

namespace Receiver {

class ChannelAddListenerObject : public PluginChannelWorkObject
{
public:
    ChannelAddListenerObject(IPluginDirector* director, int sessionNumber, const std::string& channelId);

protected:
    ~ChannelAddListenerObject() override;
    void run() override;
};

} // namespace Receiver
