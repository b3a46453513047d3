#pragma once
// GUI-thread work of the plug-in display window's getWindowId: the native
// handle of the viewport the remote desktop is drawn in.
#include "plugins/PluginSessionWorkObject.h"

#include <cstdint>

namespace Receiver {

class GetWindowIdObject : public PluginSessionWorkObject
{
public:
    GetWindowIdObject(IPluginDirector* director, int sessionNumber);

    int32_t result = 0;

protected:
    ~GetWindowIdObject() override;
    void run() override;
};

} // namespace Receiver
