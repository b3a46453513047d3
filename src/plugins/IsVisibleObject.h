#pragma once
// GUI-thread work of the plug-in display window's isVisible.
#include "plugins/PluginSessionWorkObject.h"

namespace Receiver {

class IsVisibleObject : public PluginSessionWorkObject
{
public:
    IsVisibleObject(IPluginDirector* director, int sessionNumber);

    bool result = false;

protected:
    ~IsVisibleObject() override;
    void run() override;
};

} // namespace Receiver
