#pragma once
// GUI-thread work of the plug-in channel's sendMsgSync: finds the channel's
// device session, which the plug-in's thread then asks (the GUI thread never
// waits for the Sender's answer).
#include "plugins/PluginChannelWorkObject.h"
#include "session/VirtualChannelSessionIntf.h"

namespace Receiver {

class SendMsgSyncObject : public PluginChannelWorkObject
{
public:
    SendMsgSyncObject(IPluginDirector* director, int sessionNumber, const std::string& channelId);

    KvrCore::VirtualChannelSessionIntfPtr device;

protected:
    ~SendMsgSyncObject() override;
    void run() override;
};

} // namespace Receiver
