/*
 * Creates the plug-in's display-window object from the director and session number alone, and
 * leaves it in result for the requester to collect.
 */
#include "plugins/GetDisplayWindowObject.h"

#include "plugins/ReceiverPluginDisplayWindow.h"

namespace Receiver {

GetDisplayWindowObject::GetDisplayWindowObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

GetDisplayWindowObject::~GetDisplayWindowObject() = default;

void GetDisplayWindowObject::run()
{
    result = ReceiverPluginDisplayWindow::create(m_director, m_sessionNumber);
}

} // namespace Receiver
