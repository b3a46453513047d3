#pragma once
// Base of the plug-in display window's GUI-thread work: finds the session's
// display window through the director when the work runs.
#include "core/PostObject.h"

namespace Receiver {

class IPluginDirector;
class IPluginViewWindow;

class PluginWindowWorkObject : public Utilities::PostObject
{
public:
    PluginWindowWorkObject(IPluginDirector* director, int sessionNumber);

protected:
    ~PluginWindowWorkObject() override;

    // GUI thread. Throws Utilities::Exception "UIDirector::getDisplayViewWindow:
    // Display view window not found." when the session has none.
    IPluginViewWindow& window() const;

    IPluginDirector* const m_director;
    const int m_sessionNumber;
};

} // namespace Receiver
