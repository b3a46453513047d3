/*
 * Answers the plug-in objects by asking the UI director, which it does not own and which must
 * outlive it. Display windows are handed out as their plug-in view, not as the director's own
 * window objects.
 */
#include "program/ProgramPluginDirector.h"

#include "core/Exception.h"
#include "director/UIDirector.h"
#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramPluginViewWindow.h"

namespace Receiver {

ProgramPluginDirector::ProgramPluginDirector(UIDirector* director) : m_director(director) {}

IReceiverSession* ProgramPluginDirector::getSession(int sessionNumber)
{
    return m_director->getSession(sessionNumber);
}

std::vector<IReceiverSession*> ProgramPluginDirector::getSessions()
{
    return m_director->getSessions();
}

IPluginViewWindow* ProgramPluginDirector::getDisplayViewWindow(int sessionNumber)
{
    // No window, a window of another type and an adapter whose window is null all end in the
    // exception, so callers never get null.
    auto* window = dynamic_cast<ProgramDisplayViewWindow*>(m_director->getDisplayViewWindow(sessionNumber));
    if (IPluginViewWindow* view = window ? ProgramPluginViewWindow::of(window->window()) : nullptr)
        return view;
    throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
}

KvrUtils::CSignal<int>& ProgramPluginDirector::sessionCreated()
{
    return m_director->m_sessionCreated;
}

} // namespace Receiver
