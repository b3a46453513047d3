/*
 * Connects the session's display window to the plug-in's window object on the GUI thread.
 */
#include "plugins/WindowAddListenerObject.h"

#include "plugins/ReceiverPluginDisplayWindow.h"

namespace Receiver {

WindowAddListenerObject::WindowAddListenerObject(IPluginDirector* director, int sessionNumber,
                                                 ReceiverPluginDisplayWindow* target)
    : PluginSessionWorkObject(director, sessionNumber), m_target(target)
{
}

WindowAddListenerObject::~WindowAddListenerObject() = default;

void WindowAddListenerObject::run()
{
    // The target is a plain pointer, so it must still exist when this runs.
    m_target->connectTo(window());
}

} // namespace Receiver
