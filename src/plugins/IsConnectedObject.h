#pragma once
// GUI-thread work of the plug-in session's isConnected: the receiver
// session's connected flag.
#include "plugins/PluginSessionWorkObject.h"

namespace Receiver {

class IsConnectedObject : public PluginSessionWorkObject
{
public:
    IsConnectedObject(IPluginDirector* director, int sessionNumber);

    bool result = false;

protected:
    ~IsConnectedObject() override;
    void run() override;
};

} // namespace Receiver
