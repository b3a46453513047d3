#pragma once
// GUI-thread work of the plug-in channel's isReadyToSend: whether the
// Sender's side takes messages.
#include "plugins/PluginChannelWorkObject.h"

namespace Receiver {

class IsReadyToSendObject : public PluginChannelWorkObject
{
public:
    IsReadyToSendObject(IPluginDirector* director, int sessionNumber, const std::string& channelId);

    bool result = false;

protected:
    ~IsReadyToSendObject() override;
    void run() override;
};

} // namespace Receiver
