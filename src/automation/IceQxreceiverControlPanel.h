#pragma once
// The Ice servant of a control panel: shows or hides the receiver's control
// panel (the director posts itself the event and returns at once) and
// switches the process-wide error-dialogs flag. Stateless apart from the
// director; each client connection may hold a few (see IceQxreceiverApp),
// and they go when it closes.
#include <KvrQxreceiver/IIceControlPanel.h>

namespace Receiver {
class IAutomationDirector;
}

namespace KvrQxreceiver {

class IceQxreceiverControlPanel : public IIceControlPanel
{
public:
    explicit IceQxreceiverControlPanel(Receiver::IAutomationDirector* director);
    ~IceQxreceiverControlPanel() override;

    void Destroy(const Ice::Current&) override;
    void Show(const Ice::Current&) override;
    void Hide(const Ice::Current&) override;
    void ShowErrorDialogs(const Ice::Current&) override;
    void HideErrorDialogs(const Ice::Current&) override;

private:
    // The director, or IIceFailedException when there is none.
    Receiver::IAutomationDirector& director() const;

    Receiver::IAutomationDirector* const m_uiDirector;
};

} // namespace KvrQxreceiver
