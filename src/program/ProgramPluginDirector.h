#pragma once
// The UI director as the plug-in objects reach it: its session table, each
// session's display window (through the window's plug-in view) and its
// session-created notice. Like the director's own, every operation but the
// notice's connect runs on the GUI thread.
#include "plugins/IPluginDirector.h"

namespace Receiver {

class UIDirector;

class ProgramPluginDirector : public IPluginDirector
{
public:
    explicit ProgramPluginDirector(UIDirector* director);

    IReceiverSession* getSession(int sessionNumber) override;
    std::vector<IReceiverSession*> getSessions() override;
    IPluginViewWindow* getDisplayViewWindow(int sessionNumber) override;
    KvrUtils::CSignal<int>& sessionCreated() override;

private:
    UIDirector* const m_director;
};

} // namespace Receiver
