#pragma once
// Everything the input system has the user interface show or do.
namespace Receiver {

class InputSystemToUiAdapter
{
public:
    virtual ~InputSystemToUiAdapter() = default;
    virtual void handleSetupModeKey(unsigned short key) = 0;
    virtual void enterSetupMode() = 0;
    virtual void leaveSetupMode() = 0;
    virtual void updateToggleStates() = 0;
    // Game mode belongs to the display view: enabling answers whether it is
    // on afterwards (the view may refuse it); disabling always ends it.
    virtual bool enableGameMode() = 0;
    virtual void disableGameMode() = 0;
    virtual bool gameMode() const = 0;
    virtual void centerCursor() = 0;
    virtual void setVirtualMouseState(bool on) = 0;
    virtual void updateCursor() = 0;
    virtual void updateView() = 0;
    virtual void gestureTriggered(int gestureId) = 0;
    virtual void dismissGestureNotifications() = 0;
    virtual void updateLetterbox() = 0;
};

} // namespace Receiver
