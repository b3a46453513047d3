#pragma once
// GUI-thread work of the plug-in session's getDisplayWindow: makes the
// display-window object on the GUI thread, where it lives. It does not look
// the window up.
#include "plugins/PluginSessionWorkObject.h"

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {
class IDisplayWindow;
}

namespace Receiver {

class GetDisplayWindowObject : public PluginSessionWorkObject
{
public:
    GetDisplayWindowObject(IPluginDirector* director, int sessionNumber);

    boost::shared_ptr<KvrPlugin::IDisplayWindow> result;

protected:
    ~GetDisplayWindowObject() override;
    void run() override;
};

} // namespace Receiver
