#pragma once
// The input system's way to the user interface, one for the process: setup
// mode and its keys go to the UI director, view updates and game mode to the
// display view that has the keyboard focus (nothing when none has it), and
// gesture notifications to the notification controller.
#include "core/ZindraObjectT.h"
#include "input/InputSystemToUiAdapter.h"

#include <vector>

class QWidget;

namespace Receiver {

class DisplayView;

class InputSystemToQtAdapter : public InputSystemToUiAdapter, public Zindra::ZindraObjectT<InputSystemToQtAdapter>
{
public:
    ZINDRA_NAME("InputSystemToQtAdapter")

    void handleSetupModeKey(unsigned short key) override;
    void enterSetupMode() override;
    void leaveSetupMode() override;
    void updateToggleStates() override;
    bool enableGameMode() override;
    void disableGameMode() override;
    bool gameMode() const override;
    void centerCursor() override;
    void setVirtualMouseState(bool on) override;
    void updateCursor() override;
    void updateView() override;
    void gestureTriggered(int gestureId) override;
    void dismissGestureNotifications() override;
    void updateLetterbox() override;

    // The display views of all sessions (not owned).
    void setDisplayViews(std::vector<QWidget*> views);

private:
    DisplayView* focusedView() const;

    std::vector<QWidget*> m_displayViews;
};

} // namespace Receiver
