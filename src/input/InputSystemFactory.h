#pragma once
// Builds the whole input system of one display view: the facade with its
// transport and UI adapters, the router operator, every controller state and
// both stacks, the sticky-key filter, the session's zoom calculator and the
// input source filter; wires them and applies the hot-key settings. The
// factory serves one build; what it made lives on through the facade, the
// operator, the controllers and the object registry.
//
//   auto facade = InputSystemFactory().createInputSystemFacade(view->inputControllers(), view, sessionId);
#include <memory>

class QWidget;

namespace Receiver {

class GameModeMouseController;
class GestureControllerStack;
class GestureInputIgnored;
class GestureInputMappingMode;
class GestureInputVirtualMouse;
class InputRouter;
class InputRouterOperator;
class InputSystemFacade;
class KeyboardInputAccepted;
class KeyboardInputIgnored;
class MouseControllerStack;
class MouseInputAccepted;
class MouseInputIgnored;
class PenInputAccepted;
class PenInputDisabled;
class PenInputIgnored;
class StickyKeyFilter;
class ZoomCalculator;

class InputSystemFactory
{
public:
    InputSystemFactory();
    ~InputSystemFactory();

    // The returned pointer also keeps the view's router operator. Throws the
    // registry's error when the session's transport adapter or zoom
    // calculator is still registered.
    std::shared_ptr<InputSystemFacade> createInputSystemFacade(std::shared_ptr<InputRouter> inputRouter,
                                                               QWidget* displayView, int sessionId);

private:
    void createInputSystemFacade();
    void createInputRouterOperator();
    void createControllers();
    void createZoomCalculator();
    void createStickyKeyFilter();
    void initInputRouterOperator();
    void initInputSystemFacade();
    void initSetupMode();

    int m_sessionId = 0;
    std::shared_ptr<InputRouter> m_inputRouter;
    std::shared_ptr<InputSystemFacade> m_facade;
    std::shared_ptr<InputRouterOperator> m_routerOperator;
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
    std::shared_ptr<ZoomCalculator> m_zoomCalculator;
    std::shared_ptr<StickyKeyFilter> m_stickyKeyFilter;
    std::shared_ptr<GestureInputVirtualMouse> m_gestureInputVirtualMouse;
    std::shared_ptr<GestureInputIgnored> m_gestureInputIgnored;
    std::shared_ptr<GestureInputMappingMode> m_gestureInputMappingMode;
    std::shared_ptr<GestureControllerStack> m_gestureControllerStack;
    QWidget* m_displayView = nullptr;
};

} // namespace Receiver
