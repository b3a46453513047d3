#pragma once
// Decides which controllers handle a view's input: it owns one object of
// every controller state and the mouse and gesture stacks, and on each change
// of mode or connection state writes the view's input router slots or pushes
// and pops the stacks, so that leaving a mode brings back the one before.
// The hot-key sequence settings go to the connected keyboard state.
//
// The mode operations are virtual so that the facade can be watched alone.
#include "input/SpecialKeySequenceControl.h"

#include <functional>
#include <memory>

namespace Receiver {

class GameModeMouseController;
class GestureControllerStack;
class GestureInputIgnored;
class GestureInputMappingMode;
class GestureInputVirtualMouse;
class IGestureMappingProvider;
class IViewInputSourceFilter;
class InputRouter;
class InputSystemFacade;
class KeyboardInputAccepted;
class KeyboardInputIgnored;
class MouseControllerStack;
class MouseInputAccepted;
class MouseInputIgnored;
class PenInputAccepted;
class PenInputDisabled;
class PenInputIgnored;

class InputRouterOperator : public SpecialKeySequenceControl
{
public:
    using GestureMappingProviderMaker = std::function<std::shared_ptr<IGestureMappingProvider>()>;

    explicit InputRouterOperator(std::shared_ptr<InputRouter> inputRouter);
    ~InputRouterOperator() override;

    void addSpecialKeySequence(const std::string& sequenceText, int id) override;
    void removeSpecialKeySequence(int id) override;
    void enableSendFirstKeyInSequence() override;
    void disableSendFirstKeyInSequence() override;
    void enableKeyRepeat() override;
    void disableKeyRepeat() override;

    void setInputSystemFacade(std::shared_ptr<InputSystemFacade> facade);
    void setKeyboardInputAccepted(std::shared_ptr<KeyboardInputAccepted> controller);
    void setKeyboardInputIgnored(std::shared_ptr<KeyboardInputIgnored> controller);
    void setMouseInputAccepted(std::shared_ptr<MouseInputAccepted> controller);
    void setSetupModeMouseController(std::shared_ptr<MouseInputIgnored> controller);
    void setConnectionWarningMouseController(std::shared_ptr<MouseInputIgnored> controller);
    void setGameModeMouseController(std::shared_ptr<GameModeMouseController> controller);
    void setMouseControllerStack(std::shared_ptr<MouseControllerStack> stack);
    void setPenInputAccepted(std::shared_ptr<PenInputAccepted> controller);
    void setPenInputIgnored(std::shared_ptr<PenInputIgnored> controller);
    void setPenInputDisabled(std::shared_ptr<PenInputDisabled> controller);
    void setGestureInputVirtualMouse(std::shared_ptr<GestureInputVirtualMouse> controller);
    void setGestureInputIgnored(std::shared_ptr<GestureInputIgnored> controller);
    void setGestureInputMappingMode(std::shared_ptr<GestureInputMappingMode> controller);
    void setGestureControllerStack(std::shared_ptr<GestureControllerStack> stack);
    // Makes the provider of the user's gesture mappings at each reload; the
    // first maker gives an adapter over the gesture mapping in the registry.
    void setGestureMappingProviderMaker(GestureMappingProviderMaker maker);
    // Written into the router at once.
    void setInputSourceFilter(std::shared_ptr<IViewInputSourceFilter> filter);

    // The game-mode controller goes on the mouse stack once (under the
    // setup-mode controller in setup mode) and comes off wherever it sits.
    virtual void enableGameMode();
    virtual void disableGameMode();
    virtual void enableSetupMode();
    virtual void disableSetupMode();
    virtual void enableVirtualMouse();
    virtual void disableVirtualMouse();
    virtual void reloadGestureMappings();
    virtual void handleConnectionOk();
    virtual void handleConnectionWarning();
    virtual void handleDisconnected();

private:
    std::shared_ptr<InputRouter> m_inputRouter;
    std::shared_ptr<InputSystemFacade> m_inputSystemFacade;
    std::shared_ptr<KeyboardInputAccepted> m_keyboardInputAccepted;
    std::shared_ptr<KeyboardInputIgnored> m_keyboardInputIgnored;
    std::shared_ptr<MouseInputAccepted> m_mouseInputAccepted;
    std::shared_ptr<MouseInputIgnored> m_setupModeMouseController;
    std::shared_ptr<MouseInputIgnored> m_connectionWarningMouseController;
    std::shared_ptr<GameModeMouseController> m_gameModeMouseController;
    std::shared_ptr<MouseControllerStack> m_mouseControllerStack;
    std::shared_ptr<PenInputAccepted> m_penInputAccepted;
    std::shared_ptr<PenInputIgnored> m_penInputIgnored;
    std::shared_ptr<PenInputDisabled> m_penInputDisabled;
    std::shared_ptr<GestureInputVirtualMouse> m_gestureInputVirtualMouse;
    std::shared_ptr<GestureInputMappingMode> m_gestureInputMappingMode;
    std::shared_ptr<GestureInputIgnored> m_gestureInputIgnored;
    std::shared_ptr<GestureControllerStack> m_gestureControllerStack;
    GestureMappingProviderMaker m_makeGestureMappingProvider;
};

} // namespace Receiver
