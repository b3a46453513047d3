/*
 * Copies the visibility of the session's plug-in window into result when the work runs; until then
 * result is false.
 */
#include "plugins/IsVisibleObject.h"

#include "plugins/IPluginViewWindow.h"

namespace Receiver {

IsVisibleObject::IsVisibleObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

IsVisibleObject::~IsVisibleObject() = default;

void IsVisibleObject::run()
{
    result = window().isVisible();
}

} // namespace Receiver

#include "moc_IPluginViewWindow.cpp"
