#pragma once
// Base of the plug-in objects' GUI-thread work that acts on one receiver
// session, looked up again through the director when the work runs.
#include "core/PostObject.h"

namespace Receiver {

class IPluginDirector;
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

    IPluginDirector* const m_director;
    const int m_sessionNumber;
};

} // namespace Receiver
