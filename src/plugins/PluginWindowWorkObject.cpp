/*
 * Keeps a session number rather than a window pointer and asks the director for the window on each
 * call, so a window that went away between posting and running is reported by an exception; a null
 * director ends the same way.
 */
#include "plugins/PluginWindowWorkObject.h"

#include "core/Exception.h"
#include "plugins/IPluginDirector.h"
#include "plugins/IPluginViewWindow.h"

namespace Receiver {

PluginWindowWorkObject::PluginWindowWorkObject(IPluginDirector* director, int sessionNumber)
    : m_director(director), m_sessionNumber(sessionNumber)
{
}

PluginWindowWorkObject::~PluginWindowWorkObject() = default;

IPluginViewWindow& PluginWindowWorkObject::window() const
{
    IPluginViewWindow* found = m_director ? m_director->getDisplayViewWindow(m_sessionNumber) : nullptr;
    if (!found)
        throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
    return *found;
}

} // namespace Receiver
