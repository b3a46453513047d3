/*
 * Looks up a session or its display window by number through the director at the time of the call,
 * so derived work holds no pointer from when it was built. A missing target becomes an exception,
 * so callers get a reference without testing for null.
 */
#include "plugins/PluginSessionWorkObject.h"

#include "core/Exception.h"
#include "plugins/IPluginDirector.h"
#include "plugins/IPluginViewWindow.h"

namespace Receiver {

PluginSessionWorkObject::PluginSessionWorkObject(IPluginDirector* director, int sessionNumber)
    : m_director(director), m_sessionNumber(sessionNumber)
{
}

PluginSessionWorkObject::~PluginSessionWorkObject() = default;

IReceiverSession& PluginSessionWorkObject::session() const
{
    // A null director is treated like an unknown session.
    IReceiverSession* found = m_director ? m_director->getSession(m_sessionNumber) : nullptr;
    if (!found)
        throw Utilities::Exception("UIDirector::getSession: Session not found.");
    return *found;
}

IPluginViewWindow& PluginSessionWorkObject::window() const
{
    IPluginViewWindow* found = m_director ? m_director->getDisplayViewWindow(m_sessionNumber) : nullptr;
    if (!found)
        throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
    return *found;
}

} // namespace Receiver
