#pragma once
// One display view's input system as the UI director drives it: the input
// system facade the factory built.
#include "director/IInputSystem.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace Receiver {

class DisplayView;
class InputSystemFacade;

class ProgramInputSystem : public IInputSystem
{
public:
    ProgramInputSystem(std::shared_ptr<InputSystemFacade> facade, DisplayView* view);
    ~ProgramInputSystem() override;

    void handleConnectionOk() override;
    void handleConnectionWarning() override;
    void handleDisconnected() override;
    void reloadGestureMapping() override;
    void enterSetupMode() override;
    void leaveSetupMode() override;
    void releaseHeldKeys() override;
    void restoreHeldKeys() override;
    bool sendCtrlAltDel() override;
    void enableKeyRepeat() override;
    void disableKeyRepeat() override;
    void enableSendFirstKey() override;
    void disableSendFirstKey() override;
    void addSpecialKeySequence(const std::string& text, int id) override;
    void removeSpecialKeySequence(int id) override;

    // The session's keyboard/mouse device session reached the transport (GUI
    // thread; it arrives after the connect's GUI step): the view applies its
    // mouse sync setting to it, and a view that has the focus already sends
    // what its focus-in sent to no device.
    void keybdMouseAttached();

private:
    std::shared_ptr<InputSystemFacade> m_facade;
    QPointer<DisplayView> m_view;
    std::atomic<bool> m_keybdMouseAttached{false};
};

} // namespace Receiver
