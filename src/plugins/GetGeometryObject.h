#pragma once
// GUI-thread work of the plug-in display window's getGeometry: the view's
// scroll offsets and the window's size.
#include "plugins/PluginSessionWorkObject.h"
#include "plugins/WindowRect.h"

namespace Receiver {

class GetGeometryObject : public PluginSessionWorkObject
{
public:
    GetGeometryObject(IPluginDirector* director, int sessionNumber);

    KvrPlugin::WindowRect result;

protected:
    ~GetGeometryObject() override;
    void run() override;
};

} // namespace Receiver
