/*
 * Carries a client's control-panel requests to the director and keeps the server process counted
 * while the object lives. Each request passes its name and a director member function to
 * callDirector, which makes the call, logs a failure and returns the result.
 */
#include "automation/CoQxreceiverControlPanel.h"

#include "app/IAutomationDirector.h"
#include "automation/ComServerLifetime.h"
#include "core/Log.h"
#include "platform/ComServerProcess.h"

#include <exception>

namespace Receiver {

CoQxreceiverControlPanel::CoQxreceiverControlPanel(IAutomationDirector* director)
    : CoQxreceiverUnknownTemplate<ICoQxreceiverControlPanel>(IID_ICoQxreceiverControlPanel),
      m_director(director)
{
    // Paired with the one release in the destructor.
    CoAddRefServerProcess();
}

CoQxreceiverControlPanel::~CoQxreceiverControlPanel()
{
    // The last object gone stops the receiver; a failing stop must not end
    // the process here.
    try {
        releaseServerProcess();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverControlPanel::~CoQxreceiverControlPanel: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverControlPanel::~CoQxreceiverControlPanel: Unhandled exception!");
    }
}

HRESULT CoQxreceiverControlPanel::Show()
{
    return callDirector("Show", &IAutomationDirector::showControlPanel);
}

HRESULT CoQxreceiverControlPanel::Hide()
{
    return callDirector("Hide", &IAutomationDirector::hideControlPanel);
}

HRESULT CoQxreceiverControlPanel::ShowErrorDialogs()
{
    return callDirector("ShowErrorDialogs", &IAutomationDirector::showErrorDialogs);
}

HRESULT CoQxreceiverControlPanel::HideErrorDialogs()
{
    return callDirector("HideErrorDialogs", &IAutomationDirector::hideErrorDialogs);
}

// Keeps the null test and the exception handling in one place, since no C++ exception may cross a
// COM call. For Show it runs showControlPanel: a normal return gives S_OK, a throw is logged under
// "Show" and gives E_FAIL.
HRESULT CoQxreceiverControlPanel::callDirector(const char* method, void (IAutomationDirector::*operation)())
{
    if (!m_director) {
        QX_LOG_ERROR("CoQxreceiverControlPanel::" << method << ": no director");
        return E_FAIL;
    }
    try {
        (m_director->*operation)();
        return S_OK;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverControlPanel::" << method << ": " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverControlPanel::" << method << ": Unhandled exception!");
    }
    return E_FAIL;
}

} // namespace Receiver
