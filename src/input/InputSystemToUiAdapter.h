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
    virtual void enableGameMode() = 0;
    virtual void disableGameMode() = 0;
    virtual void centerCursor() = 0;
    virtual void setVirtualMouseState(bool on) = 0;
    virtual void updateCursor() = 0;
    virtual void updateView() = 0;
    virtual void gestureTriggered(int gestureId) = 0;
    virtual void dismissGestureNotifications() = 0;
    virtual void updateLetterbox() = 0;
};

} // namespace Receiver
