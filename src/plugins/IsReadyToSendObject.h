#pragma once
// GUI-thread work of the plug-in channel's isReadyToSend: finds the channel's
// device session, which the plug-in's thread then asks whether the Sender's
// side takes messages (the GUI thread never waits for the Sender's answer).
#include "plugins/PluginChannelWorkObject.h"
#include "session/VirtualChannelSessionIntf.h"

namespace Receiver {

class IsReadyToSendObject : public PluginChannelWorkObject
{
public:
    IsReadyToSendObject(IPluginDirector* director, int sessionNumber, const std::string& channelId);

    KvrCore::VirtualChannelSessionIntfPtr device;

protected:
    ~IsReadyToSendObject() override;
    void run() override;
};

} // namespace Receiver
