#pragma once
// One display view's input system as the UI director drives it: the input
// system facade the factory built.
#include "director/IInputSystem.h"

#include <atomic>
#include <memory>

namespace Receiver {

class InputSystemFacade;

class ProgramInputSystem : public IInputSystem
{
public:
    explicit ProgramInputSystem(std::shared_ptr<InputSystemFacade> facade);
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

    // The session's keyboard/mouse device session reached the transport.
    void setKeybdMouseAttached(bool on) { m_keybdMouseAttached = on; }

private:
    std::shared_ptr<InputSystemFacade> m_facade;
    std::atomic<bool> m_keybdMouseAttached{false};
};

} // namespace Receiver
