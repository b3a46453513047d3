/*
 * Switches a view's input between setup mode, game mode, virtual mouse and the connection states
 * by changing which controller receives each kind of event. Keyboard and pen are switched by
 * writing another controller into the router's slot. The mouse and gesture slots hold a stack
 * instead, and a mode there is an entry whose effect depends on being on top. The setters must
 * have supplied the controllers and stacks before a switch is called, because the switches use
 * them without a null test.
 */
#include "input/InputRouterOperator.h"

#include "core/Log.h"
#include "display/InputRouter.h"
#include "input/GameModeMouseController.h"
#include "input/GestureControllerStack.h"
#include "input/GestureInputIgnored.h"
#include "input/GestureInputMappingMode.h"
#include "input/GestureInputVirtualMouse.h"
#include "input/GestureMappingAdapter.h"
#include "input/GestureResponseFactory.h"
#include "input/InputSystemFacade.h"
#include "input/KeyboardInputAccepted.h"
#include "input/KeyboardInputIgnored.h"
#include "input/MouseControllerStack.h"
#include "input/MouseInputIgnored.h"
#include "input/PenInputAccepted.h"
#include "input/PenInputDisabled.h"
#include "input/PenInputIgnored.h"

namespace Receiver {

// The default maker builds a new adapter over a new response factory at each call, so a reload
// never meets a composite left under construction by an earlier one.
// setGestureMappingProviderMaker replaces it.
InputRouterOperator::InputRouterOperator(std::shared_ptr<InputRouter> inputRouter)
    : m_inputRouter(std::move(inputRouter)),
      m_makeGestureMappingProvider(
          [] { return std::make_shared<GestureMappingAdapter>(std::make_shared<GestureResponseFactory>()); })
{
}

InputRouterOperator::~InputRouterOperator() = default;

// The sequence settings go to the accepting keyboard controller itself and not to whatever the
// router's slot holds. A change made during a connection warning, while the ignoring controller is
// in the slot, is therefore still there when handleConnectionOk puts the accepting one back.
void InputRouterOperator::addSpecialKeySequence(const std::string& sequenceText, int id)
{
    m_keyboardInputAccepted->addSpecialKeySequence(sequenceText, id);
}

void InputRouterOperator::removeSpecialKeySequence(int id)
{
    m_keyboardInputAccepted->removeSpecialKeySequence(id);
}

void InputRouterOperator::enableSendFirstKeyInSequence()
{
    m_keyboardInputAccepted->enableSendFirstKeyInSequence();
}

void InputRouterOperator::disableSendFirstKeyInSequence()
{
    m_keyboardInputAccepted->disableSendFirstKeyInSequence();
}

void InputRouterOperator::enableKeyRepeat()
{
    m_keyboardInputAccepted->enableKeyRepeat();
}

void InputRouterOperator::disableKeyRepeat()
{
    m_keyboardInputAccepted->disableKeyRepeat();
}

// handleConnectionWarning calls the facade to release keys and buttons, so it must be set before
// the first warning.
void InputRouterOperator::setInputSystemFacade(std::shared_ptr<InputSystemFacade> facade)
{
    m_inputSystemFacade = std::move(facade);
}

void InputRouterOperator::setKeyboardInputAccepted(std::shared_ptr<KeyboardInputAccepted> controller)
{
    m_keyboardInputAccepted = std::move(controller);
}

void InputRouterOperator::setKeyboardInputIgnored(std::shared_ptr<KeyboardInputIgnored> controller)
{
    m_keyboardInputIgnored = std::move(controller);
}

void InputRouterOperator::setMouseInputAccepted(std::shared_ptr<MouseInputAccepted> controller)
{
    m_mouseInputAccepted = std::move(controller);
}

// This has the same type as the connection-warning controller but must be another instance. With
// one shared object, handleConnectionOk would take setup mode's entry for the warning's and pop
// it.
void InputRouterOperator::setSetupModeMouseController(std::shared_ptr<MouseInputIgnored> controller)
{
    m_setupModeMouseController = std::move(controller);
}

void InputRouterOperator::setConnectionWarningMouseController(std::shared_ptr<MouseInputIgnored> controller)
{
    m_connectionWarningMouseController = std::move(controller);
}

void InputRouterOperator::setGameModeMouseController(std::shared_ptr<GameModeMouseController> controller)
{
    m_gameModeMouseController = std::move(controller);
}

void InputRouterOperator::setMouseControllerStack(std::shared_ptr<MouseControllerStack> stack)
{
    m_mouseControllerStack = std::move(stack);
}

void InputRouterOperator::setPenInputAccepted(std::shared_ptr<PenInputAccepted> controller)
{
    m_penInputAccepted = std::move(controller);
}

void InputRouterOperator::setPenInputIgnored(std::shared_ptr<PenInputIgnored> controller)
{
    m_penInputIgnored = std::move(controller);
}

void InputRouterOperator::setPenInputDisabled(std::shared_ptr<PenInputDisabled> controller)
{
    m_penInputDisabled = std::move(controller);
}

void InputRouterOperator::setGestureInputVirtualMouse(std::shared_ptr<GestureInputVirtualMouse> controller)
{
    m_gestureInputVirtualMouse = std::move(controller);
}

void InputRouterOperator::setGestureInputIgnored(std::shared_ptr<GestureInputIgnored> controller)
{
    m_gestureInputIgnored = std::move(controller);
}

void InputRouterOperator::setGestureInputMappingMode(std::shared_ptr<GestureInputMappingMode> controller)
{
    m_gestureInputMappingMode = std::move(controller);
}

void InputRouterOperator::setGestureControllerStack(std::shared_ptr<GestureControllerStack> stack)
{
    m_gestureControllerStack = std::move(stack);
}

// The maker is called at each reload, not here, so mappings already loaded stay as they are until
// reloadGestureMappings runs. It must be callable by then.
void InputRouterOperator::setGestureMappingProviderMaker(GestureMappingProviderMaker maker)
{
    m_makeGestureMappingProvider = std::move(maker);
}

// Unlike the other setters, this one writes straight to the router and keeps nothing here; the
// mode and connection switches leave the filter alone.
void InputRouterOperator::setInputSourceFilter(std::shared_ptr<IViewInputSourceFilter> filter)
{
    m_inputRouter->write(m_inputRouter->filter, std::move(filter));
}

void InputRouterOperator::enableGameMode()
{
    // A second entry would outlive one disableGameMode, so a repeated call stops here.
    if (m_mouseControllerStack->contains(m_gameModeMouseController))
        return;
    // Setup mode has to stay in charge of the mouse. From bottom to top, accepted, setup becomes
    // accepted, game, setup, and game mode takes effect once disableSetupMode pops the top entry.
    if (m_mouseControllerStack->isActiveController(m_setupModeMouseController)) {
        m_mouseControllerStack->pushUnder(m_gameModeMouseController);
        QX_LOG_DEBUG("InputRouterOperator::enableGameMode - m_gameModeMouseController pushed after "
                     "m_setupModeMouseController on m_mouseControllerStack");
    } else {
        m_mouseControllerStack->push(m_gameModeMouseController);
        QX_LOG_DEBUG("InputRouterOperator::enableGameMode - m_gameModeMouseController pushed on top of "
                     "m_mouseControllerStack");
    }
}

// Takes game mode off from wherever it sits: on top, directly under setup mode, or deeper. When it
// is not on the stack, remove answers false and nothing changes.
void InputRouterOperator::disableGameMode()
{
    if (m_mouseControllerStack->isActiveController(m_gameModeMouseController)) {
        m_mouseControllerStack->pop();
        QX_LOG_DEBUG("InputRouterOperator::disableGameMode - m_gameModeMouseController removal from top of "
                     "m_mouseControllerStack");
    } else if (m_mouseControllerStack->isActiveController(m_setupModeMouseController) &&
               m_mouseControllerStack->size() > 1 &&
               m_mouseControllerStack->isControllerAtStackLevel(m_gameModeMouseController, 1)) {
        m_mouseControllerStack->popNext();
        QX_LOG_DEBUG("InputRouterOperator::disableGameMode - m_gameModeMouseController removal from "
                     "m_mouseControllerStack");
        QX_LOG_DEBUG("InputRouterOperator::disableGameMode - m_setupModeMouseController on top of "
                     "m_mouseControllerStack");
    } else if (m_mouseControllerStack->remove(m_gameModeMouseController)) {
        // Deeper, under the connection-warning controller for one.
        QX_LOG_DEBUG("InputRouterOperator::disableGameMode - m_gameModeMouseController removal from "
                     "m_mouseControllerStack");
    }
}

void InputRouterOperator::enableSetupMode()
{
    // Setup mode still needs the keyboard, so the accepting controller is switched to quasi mode
    // and written to the slot, which may hold the ignoring one after a warning.
    m_keyboardInputAccepted->setQuasiMode(true);
    m_inputRouter->write(m_inputRouter->keyboard, m_keyboardInputAccepted);
    m_inputRouter->write(m_inputRouter->pen, m_penInputIgnored);
    // disableSetupMode pops a single entry, so a repeated call must not push a second.
    if (!m_mouseControllerStack->isActiveController(m_setupModeMouseController)) {
        QX_LOG_DEBUG("InputRouterOperator::enableSetupMode");
        m_mouseControllerStack->push(m_setupModeMouseController);
    }
}

void InputRouterOperator::disableSetupMode()
{
    m_keyboardInputAccepted->setQuasiMode(false);
    m_inputRouter->write(m_inputRouter->keyboard, m_keyboardInputAccepted);
    // pop removes whatever is on top, so the test keeps it from taking off another mode's
    // controller. If game mode was put underneath meanwhile, it becomes active here.
    if (m_mouseControllerStack->isActiveController(m_setupModeMouseController)) {
        QX_LOG_DEBUG("InputRouterOperator::disableSetupMode");
        m_mouseControllerStack->pop();
    }
    m_inputRouter->write(m_inputRouter->pen, m_penInputAccepted);
}

void InputRouterOperator::enableVirtualMouse()
{
    // While gestures are ignored, the virtual mouse goes beneath that entry: mapping, ignored
    // becomes mapping, virtual mouse, ignored. Gestures stay blocked until handleConnectionOk pops
    // the top and uncovers it.
    if (m_gestureControllerStack->isActiveController(m_gestureInputIgnored)) {
        m_gestureControllerStack->pushUnder(m_gestureInputVirtualMouse);
    } else if (m_gestureControllerStack->isActiveController(m_gestureInputMappingMode)) {
        // The pop comes first so that the virtual mouse replaces the mapping controller instead of
        // covering it. With the virtual mouse already on top, neither branch applies and the call
        // does nothing.
        m_gestureControllerStack->pop();
        m_gestureControllerStack->push(m_gestureInputVirtualMouse);
    }
}

// The mirror of enableVirtualMouse: the mapping controller is placed under an ignoring one, or
// replaces the virtual mouse on top.
void InputRouterOperator::disableVirtualMouse()
{
    if (m_gestureControllerStack->isActiveController(m_gestureInputIgnored)) {
        m_gestureControllerStack->pushUnder(m_gestureInputMappingMode);
    } else if (m_gestureControllerStack->isActiveController(m_gestureInputVirtualMouse)) {
        m_gestureControllerStack->pop();
        m_gestureControllerStack->push(m_gestureInputMappingMode);
    }
}

// The mapping controller is loaded whether or not it is on top of the gesture stack, so new
// mappings are ready when the virtual mouse is switched off.
void InputRouterOperator::reloadGestureMappings()
{
    m_gestureInputMappingMode->loadGestures(m_makeGestureMappingProvider());
}

void InputRouterOperator::handleConnectionOk()
{
    QX_LOG_DEBUG("InputRouterOperator::handleConnectionOk");
    m_inputRouter->write(m_inputRouter->keyboard, m_keyboardInputAccepted);
    m_inputRouter->write(m_inputRouter->mouse, m_mouseControllerStack);
    m_inputRouter->write(m_inputRouter->pen, m_penInputAccepted);
    m_inputRouter->write(m_inputRouter->gesture, m_gestureControllerStack);
    // Only what a warning or a disconnection stacked is taken off, so game
    // mode, setup mode and the virtual mouse survive a disconnection without
    // warning.
    if (m_gestureControllerStack->isActiveController(m_gestureInputIgnored))
        m_gestureControllerStack->pop();
    // This must follow the pop, which may have removed the last entry. If a disconnection came
    // before the first connection, the stack goes from ignored to empty and then to mapping. On a
    // first connection it is empty from the start.
    if (m_gestureControllerStack->isEmpty())
        m_gestureControllerStack->push(m_gestureInputMappingMode);
    if (m_mouseControllerStack->isActiveController(m_connectionWarningMouseController))
        m_mouseControllerStack->pop();
    // The accepting controller is the bottom entry, pushed only onto an empty stack, so modes kept
    // from before stay above it.
    if (m_mouseControllerStack->isEmpty())
        m_mouseControllerStack->push(m_mouseInputAccepted);
}

void InputRouterOperator::handleConnectionWarning()
{
    QX_LOG_DEBUG("InputRouterOperator::handleConnectionWarning");
    // Held keys and buttons are released before the slots change, because the user's own release
    // events will then reach other controllers.
    m_inputSystemFacade->releaseKeysAndButtons();
    m_inputRouter->write(m_inputRouter->keyboard, m_keyboardInputIgnored);
    m_inputRouter->write(m_inputRouter->mouse, m_mouseControllerStack);
    m_inputRouter->write(m_inputRouter->pen, m_penInputDisabled);
    m_inputRouter->write(m_inputRouter->gesture, m_gestureControllerStack);
    // A warning may be repeated or follow a disconnection. handleConnectionOk pops one such entry,
    // so no more than one may lie on top.
    if (!m_gestureControllerStack->isActiveController(m_gestureInputIgnored))
        m_gestureControllerStack->push(m_gestureInputIgnored);
    if (!m_mouseControllerStack->isActiveController(m_connectionWarningMouseController))
        m_mouseControllerStack->push(m_connectionWarningMouseController);
}

// Blocks gestures alone: the keyboard, mouse and pen slots keep what they held. After a warning
// the ignoring controller is already on top and is not pushed again.
void InputRouterOperator::handleDisconnected()
{
    QX_LOG_DEBUG("InputRouterOperator::handleDisconnected");
    m_inputRouter->write(m_inputRouter->gesture, m_gestureControllerStack);
    if (!m_gestureControllerStack->isActiveController(m_gestureInputIgnored))
        m_gestureControllerStack->push(m_gestureInputIgnored);
}

} // namespace Receiver
