/*
 * Assembles a view's input system in steps that hand their results on through the factory's
 * members. The facade comes first because the controllers are constructed with it; the operator
 * and the facade are then given the finished parts, and the hot-key settings come last. The
 * transport adapter and the zoom calculator belong to one session, while the UI adapter and the
 * gesture mapping are taken from the registry when already there. The caller gets a facade pointer
 * that also owns the operator, so the view's input lasts as long as that pointer does.
 */
#include "input/InputSystemFactory.h"

#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayView.h"
#include "display/InputRouter.h"
#include "display/ZoomCalculator.h"
#include "gestures/config/GestureToActionMappingFacade.h"
#include "input/GameModeMouseController.h"
#include "input/GestureControllerStack.h"
#include "input/GestureInputIgnored.h"
#include "input/GestureInputMappingMode.h"
#include "input/GestureInputVirtualMouse.h"
#include "input/InputRouterOperator.h"
#include "input/InputSourceFilter.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/InputSystemToQtAdapter.h"
#include "input/KeyboardInputAccepted.h"
#include "input/KeyboardInputIgnored.h"
#include "input/MouseControllerStack.h"
#include "input/MouseInputAccepted.h"
#include "input/MouseInputIgnored.h"
#include "input/PenInputAccepted.h"
#include "input/PenInputDisabled.h"
#include "input/PenInputIgnored.h"
#include "input/StickyKeyFilter.h"

namespace Receiver {

namespace {

// What the holder of a view's facade keeps alive: the facade and the router
// operator, which owns the controllers.
struct InputSystemParts
{
    std::shared_ptr<InputSystemFacade> facade;
    // Members are destroyed in reverse order, so this reference is released before the one to the
    // facade.
    std::shared_ptr<InputRouterOperator> routerOperator;
};

// The user's gesture mapping, made once for every view when the registry
// holds none. It needs the touch preference to know whether to read the
// user's file; a host without one (a decision not yet made) gets no
// mapping, and the mapping states then find nothing mapped.
void createGestureMappingIfAbsent()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // A mapping that is already registered is kept, so views built later use the first one.
    if (registry->contains(IGestureToActionMappingFacade::registryName))
        return;
    if (!registry->contains<TouchPreference>()) {
        QX_LOG_DEBUG("InputSystemFactory::createControllers - no touch preference: no gesture mapping");
        return;
    }
    try {
        GestureToActionMappingFacade::createIfAbsent();
    } catch (const std::exception& e) {
        // A failure is only logged: the view is still built, and its keyboard, mouse and pen input
        // do not depend on the mapping.
        QX_LOG_ERROR(
            "InputSystemFactory::createControllers - the gesture mapping could not be made: " << e.what());
    }
}

} // namespace

InputSystemFactory::InputSystemFactory() = default;

InputSystemFactory::~InputSystemFactory() = default;

std::shared_ptr<InputSystemFacade>
InputSystemFactory::createInputSystemFacade(std::shared_ptr<InputRouter> inputRouter, QWidget* displayView,
                                            int sessionId)
{
    QX_LOG_DEBUG("InputSystemFactory::createInputSystemFacade - sessionId: " << sessionId);
    m_inputRouter = std::move(inputRouter);
    m_sessionId = sessionId;
    m_displayView = displayView;
    // The order of these steps matters. The controllers need the facade, initInputRouterOperator()
    // needs the controllers and both stacks, and initSetupMode() needs the operator to have its
    // keyboard state, since the hot-key settings are passed on to it.
    createInputSystemFacade();
    createInputRouterOperator();
    createControllers();
    createZoomCalculator();
    createStickyKeyFilter();
    initInputRouterOperator();
    initInputSystemFacade();
    initSetupMode();
    // The facade does not own the operator (the operator's controllers hold
    // the facade): the returned pointer keeps both.
    auto parts = std::make_shared<InputSystemParts>(InputSystemParts{m_facade, m_routerOperator});
    // This aliasing constructor makes a pointer that yields the facade but shares ownership of the
    // parts. When its last copy goes, the parts go, and with them their hold on the operator. A
    // pointer copied from m_facade keeps only the facade alive, so a holder of that kind does not
    // keep the operator.
    return std::shared_ptr<InputSystemFacade>(parts, m_facade.get());
}

void InputSystemFactory::createInputSystemFacade()
{
    QX_LOG_DEBUG("InputSystemFactory::createInputSystemFacade");
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // One UI adapter serves all views: the registered one is reused, and one is created only when
    // there is none.
    std::shared_ptr<InputSystemToQtAdapter> uiAdapter =
        registry->contains<InputSystemToQtAdapter>()
            ? registry->get<InputSystemToQtAdapter>()
            : InputSystemToQtAdapter::create(new InputSystemToQtAdapter);
    // The transport adapter is made per session and then fetched from the registry by the same id.
    // An adapter still registered for this session makes the creation throw, which ends the build.
    InputSystemToIceTransportAdapter::createById(m_sessionId, new InputSystemToIceTransportAdapter);
    std::shared_ptr<InputSystemToIceTransportAdapter> transportAdapter =
        registry->getById<InputSystemToIceTransportAdapter>(m_sessionId);
    m_facade = std::make_shared<InputSystemFacade>(transportAdapter, uiAdapter);
}

void InputSystemFactory::createInputRouterOperator()
{
    QX_LOG_DEBUG("InputSystemFactory::createInputRouterOperator");
    // The operator starts with the router alone; its controllers and stacks follow in
    // initInputRouterOperator(), because they are built after it.
    m_routerOperator = std::make_shared<InputRouterOperator>(m_inputRouter);
}

void InputSystemFactory::createControllers()
{
    QX_LOG_DEBUG("InputSystemFactory::createControllers");
    m_keyboardInputAccepted = std::make_shared<KeyboardInputAccepted>(m_facade);
    m_keyboardInputIgnored = std::make_shared<KeyboardInputIgnored>(m_facade);
    m_mouseInputAccepted = std::make_shared<MouseInputAccepted>(m_facade);
    m_penInputAccepted = std::make_shared<PenInputAccepted>(m_facade);
    m_penInputIgnored = std::make_shared<PenInputIgnored>(m_facade);
    m_penInputDisabled = std::make_shared<PenInputDisabled>(m_facade);
    // Setup mode and the connection warning get separate objects of the same class, so that the
    // operator can tell one from the other on the mouse stack.
    m_setupModeMouseController = std::make_shared<MouseInputIgnored>(m_facade);
    m_connectionWarningMouseController = std::make_shared<MouseInputIgnored>(m_facade);
    m_gameModeMouseController = std::make_shared<GameModeMouseController>(m_facade);
    m_mouseControllerStack = std::make_shared<MouseControllerStack>(m_facade);
    // Done before the gesture states are built, so that the mapping is already registered if they
    // look for it.
    createGestureMappingIfAbsent();
    // The gesture factory's recognizers and the gesture responses.
    const GestureMappingParts gestureParts = GestureMappingParts::standard();
    m_gestureInputVirtualMouse =
        std::make_shared<GestureInputVirtualMouse>(m_facade, m_displayView, gestureParts);
    m_gestureInputIgnored = std::make_shared<GestureInputIgnored>(m_facade, m_displayView);
    m_gestureInputMappingMode =
        std::make_shared<GestureInputMappingMode>(m_facade, m_displayView, gestureParts);
    m_gestureControllerStack = std::make_shared<GestureControllerStack>(m_facade, m_displayView);
}

void InputSystemFactory::createZoomCalculator()
{
    QX_LOG_DEBUG("InputSystemFactory::createZoomCalculator");
    // Registered under the session id, so each session has its own scale; the facade receives the
    // same object in initInputSystemFacade().
    m_zoomCalculator = ZoomCalculator::createById(m_sessionId, new ZoomCalculator);
}

void InputSystemFactory::createStickyKeyFilter()
{
    QX_LOG_DEBUG("InputSystemFactory::createStickyKeyFilter");
    m_stickyKeyFilter = std::make_shared<StickyKeyFilter>();
}

void InputSystemFactory::initInputRouterOperator()
{
    QX_LOG_DEBUG("InputSystemFactory::initInputRouterOperator");
    // The facade already exists at this point but does not know the operator yet; that link is
    // made in initInputSystemFacade(), once the operator has all its parts.
    m_routerOperator->setInputSystemFacade(m_facade);
    m_routerOperator->setKeyboardInputAccepted(m_keyboardInputAccepted);
    m_routerOperator->setKeyboardInputIgnored(m_keyboardInputIgnored);
    m_routerOperator->setMouseInputAccepted(m_mouseInputAccepted);
    m_routerOperator->setSetupModeMouseController(m_setupModeMouseController);
    m_routerOperator->setConnectionWarningMouseController(m_connectionWarningMouseController);
    m_routerOperator->setGameModeMouseController(m_gameModeMouseController);
    m_routerOperator->setMouseControllerStack(m_mouseControllerStack);
    m_routerOperator->setPenInputAccepted(m_penInputAccepted);
    m_routerOperator->setPenInputIgnored(m_penInputIgnored);
    m_routerOperator->setPenInputDisabled(m_penInputDisabled);
    m_routerOperator->setGestureInputVirtualMouse(m_gestureInputVirtualMouse);
    m_routerOperator->setGestureInputIgnored(m_gestureInputIgnored);
    m_routerOperator->setGestureInputMappingMode(m_gestureInputMappingMode);
    m_routerOperator->setGestureControllerStack(m_gestureControllerStack);
    // Mouse input within a second of touch input is the touch's own.
    m_routerOperator->setInputSourceFilter(InputSourceFilter::create(std::chrono::seconds(1)));
}

void InputSystemFactory::initInputSystemFacade()
{
    QX_LOG_DEBUG("InputSystemFactory::initInputSystemFacade");
    m_facade->setInputRouterOperator(m_routerOperator);
    m_facade->setZoomCalculator(m_zoomCalculator);
    m_facade->setStickyKeyFilter(m_stickyKeyFilter);
    m_facade->setSessionId(m_sessionId);
    // The view owns game mode; the controllers follow its changes.
    if (auto* view = qobject_cast<DisplayView*>(m_displayView)) {
        // Reached only for a DisplayView; with another widget, or null, the cast gives null and no
        // connection is made. The weak pointer keeps the connection from holding the facade alive:
        // if the facade goes before the view, a later signal finds nothing and does nothing.
        const std::weak_ptr<InputSystemFacade> facade = m_facade;
        // The view is also the context object, so Qt drops the connection when the view is
        // destroyed.
        QObject::connect(view, &DisplayView::signalGameModeChanged, view, [facade](bool on) {
            if (const auto target = facade.lock())
                target->viewGameModeChanged(on);
        });
    }
}

void InputSystemFactory::initSetupMode()
{
    QX_LOG_DEBUG("InputSystemFactory::initSetupMode");
    // Ids tell the sequences apart for later removal: 0 is the setup-mode sequence, 1 and 2 are
    // the two forms of Ctrl+Alt+End. The properties are read once, during the build.
    m_routerOperator->addSpecialKeySequence(getStringProperty("Hotkeys.SetupModeSequence"), 0);
    // Both outcomes are set explicitly, so the result does not rest on the keyboard state's own
    // default.
    if (getBoolProperty("Hotkeys.IsKeyRepeatEnabled"))
        m_routerOperator->enableKeyRepeat();
    else
        m_routerOperator->disableKeyRepeat();
    if (getBoolProperty("Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled")) {
        // A sequence names its keys in the order they go down, so each order of the modifiers
        // needs its own entry: Ctrl, Alt, End is id 1 and Alt, Ctrl, End is id 2.
        m_routerOperator->addSpecialKeySequence("Ctrl Down, Alt Down, End Down", 1);
        m_routerOperator->addSpecialKeySequence("Alt Down, Ctrl Down, End Down", 2);
    } else {
        // Both ids are removed together, as they stand for one setting.
        m_routerOperator->removeSpecialKeySequence(1);
        m_routerOperator->removeSpecialKeySequence(2);
    }
    if (getBoolProperty("Hotkeys.IsSendFirstKeyInSequenceEnabled"))
        m_routerOperator->enableSendFirstKeyInSequence();
    else
        m_routerOperator->disableSendFirstKeyInSequence();
}

} // namespace Receiver
