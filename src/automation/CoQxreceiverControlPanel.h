#pragma once
// The control-panel object an automation client gets from the application
// object: shows or hides the receiver's control panel and switches its error
// dialogs on or off. Each call goes straight to the director, on the calling
// thread (the director only posts an event or sets a flag). While the object
// exists it holds the server-process count.
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverUnknownTemplate.h"

namespace Receiver {

class IAutomationDirector;

class CoQxreceiverControlPanel : public CoQxreceiverUnknownTemplate<ICoQxreceiverControlPanel>
{
public:
    // With no reference yet (the maker adds the first).
    explicit CoQxreceiverControlPanel(IAutomationDirector* director);

    // S_OK; E_FAIL without a director or when the director throws.
    HRESULT Show() override;
    HRESULT Hide() override;
    HRESULT ShowErrorDialogs() override;
    HRESULT HideErrorDialogs() override;

protected:
    ~CoQxreceiverControlPanel() override;

private:
    // Runs one director operation and turns its failure into E_FAIL.
    HRESULT callDirector(const char* method, void (IAutomationDirector::*operation)());

    IAutomationDirector* const m_director;
};

} // namespace Receiver
