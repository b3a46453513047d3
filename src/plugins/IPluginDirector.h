#pragma once
// The UI director as the plug-in objects reach it: the session table, the
// display window of each session and the session-created notice. Every
// operation but the signal's connect runs on the GUI thread.
#include "core/CSignal.h"

#include <vector>

namespace Receiver {

class IPluginViewWindow;
class IReceiverSession;

class IPluginDirector
{
public:
    virtual ~IPluginDirector() = default;

    // Throws Utilities::Exception "UIDirector::getSession: Session not found."
    virtual IReceiverSession* getSession(int sessionNumber) = 0;
    // In ascending session number.
    virtual std::vector<IReceiverSession*> getSessions() = 0;
    // Throws Utilities::Exception "UIDirector::getDisplayViewWindow: Display
    // view window not found."
    virtual IPluginViewWindow* getDisplayViewWindow(int sessionNumber) = 0;
    // Raised on the GUI thread with each new session's number once it and its
    // window are in the tables.
    virtual KvrUtils::CSignal<int>& sessionCreated() = 0;
};

} // namespace Receiver
