#pragma once
// GUI-thread work of the plug-in display window's isVisible.
#include "plugins/PluginWindowWorkObject.h"

namespace Receiver {

class IsVisibleObject : public PluginWindowWorkObject
{
public:
    IsVisibleObject(IPluginDirector* director, int sessionNumber);

    bool result = false;

protected:
    ~IsVisibleObject() override;
    void run() override;
};

} // namespace Receiver
