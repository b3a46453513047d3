#pragma once
// Base of the plug-in objects' GUI-thread work on one receiver session: finds
// the session, or its display window, through the director when the work
// runs.
#include "core/PostObject.h"

namespace Receiver {

class IPluginDirector;
class IPluginViewWindow;
class IReceiverSession;

class PluginSessionWorkObject : public Utilities::PostObject
{
public:
    PluginSessionWorkObject(IPluginDirector* director, int sessionNumber);

protected:
    ~PluginSessionWorkObject() override;

    // GUI thread. Throws Utilities::Exception "UIDirector::getSession:
    // Session not found." when the director has no such session.
    IReceiverSession& session() const;
    // GUI thread. Throws Utilities::Exception "UIDirector::getDisplayViewWindow:
    // Display view window not found." when the session has none.
    IPluginViewWindow& window() const;

    IPluginDirector* const m_director;
    const int m_sessionNumber;
};

} // namespace Receiver
