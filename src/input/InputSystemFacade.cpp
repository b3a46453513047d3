/*
 * Passes input and mode requests on to the transport adapter, the UI adapter, the router operator
 * and the zoom calculator. Key presses and releases go through the sticky-key filter, and whatever
 * list it returns is sent in order; pen data and other messages go straight to the transport. The
 * operator is held weakly and locked anew for each request, so a request that comes after it is
 * gone skips the router part. The zoom calculator and the filter are used without a null check, so
 * both must be set before input, zooming or a disconnection arrives.
 */
#include "input/InputSystemFacade.h"

#include "display/ZoomCalculator.h"

namespace Receiver {

InputSystemFacade::InputSystemFacade(std::shared_ptr<InputSystemToTransportAdapter> transportAdapter,
                                     std::shared_ptr<InputSystemToUiAdapter> uiAdapter)
    : m_transportAdapter(std::move(transportAdapter)), m_uiAdapter(std::move(uiAdapter))
{
}

InputSystemFacade::~InputSystemFacade() = default;

void InputSystemFacade::setInputRouterOperator(const std::shared_ptr<InputRouterOperator>& routerOperator)
{
    m_inputRouterOperator = routerOperator;
}

void InputSystemFacade::setZoomCalculator(const std::shared_ptr<ZoomCalculator>& zoomCalculator)
{
    m_zoomCalculator = zoomCalculator;
    // Comes after the assignment, so that code run by the update and asking this facade already
    // gets the new calculator.
    m_uiAdapter->updateView();
}

void InputSystemFacade::setStickyKeyFilter(const std::shared_ptr<StickyKeyFilter>& filter)
{
    m_stickyKeyFilter = filter;
}

void InputSystemFacade::setSessionId(int sessionId)
{
    m_sessionId = sessionId;
}

void InputSystemFacade::handlePenData(const std::shared_ptr<PenData>& data)
{
    m_transportAdapter->handlePenData(data);
}

bool InputSystemFacade::handleMsg(const MSG& msg)
{
    // WM_SYSKEYDOWN and WM_SYSKEYUP, which Windows sends for keys pressed with Alt, are not among
    // the filtered messages and go straight to the transport.
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP)
        return m_transportAdapter->handleMsg(msg);
    // An empty list from the filter counts as taken. With several messages one refusal decides:
    // results of true, false, true give false.
    bool taken = true;
    for (const MSG& each : m_stickyKeyFilter->filterKeyEvent(msg))
        taken = m_transportAdapter->handleMsg(each) && taken; // every message is sent, also after a refusal
    return taken;
}

void InputSystemFacade::beginSendBatch()
{
    m_transportAdapter->beginBatch();
}

void InputSystemFacade::endSendBatch()
{
    m_transportAdapter->endBatch();
}

void InputSystemFacade::send(const std::vector<MSG>& messages)
{
    // Sends what the filter itself produced, so it bypasses handleMsg() and is not filtered a
    // second time. The transport's answers are dropped, as these callers return nothing.
    for (const MSG& msg : messages)
        m_transportAdapter->handleMsg(msg);
}

void InputSystemFacade::stickyKeyEvent(const MSG& msg)
{
    send(m_stickyKeyFilter->stickyKeyEvent(msg));
}

void InputSystemFacade::suspendStickyKeys()
{
    send(m_stickyKeyFilter->suspend());
}

void InputSystemFacade::resumeStickyKeys()
{
    send(m_stickyKeyFilter->resume());
}

void InputSystemFacade::resetStickyKeys()
{
    m_uiAdapter->dismissGestureNotifications();
    // Unlike suspending and resuming, a reset sends no key messages to the transport from here.
    m_stickyKeyFilter->reset();
}

void InputSystemFacade::reloadGestureMappings()
{
    if (const auto routerOp = routerOperator())
        routerOp->reloadGestureMappings();
}

void InputSystemFacade::addSpecialKeySequence(const std::string& sequenceText, int id)
{
    if (const auto routerOp = routerOperator())
        routerOp->addSpecialKeySequence(sequenceText, id);
}

void InputSystemFacade::removeSpecialKeySequence(int id)
{
    if (const auto routerOp = routerOperator())
        routerOp->removeSpecialKeySequence(id);
}

void InputSystemFacade::enableSendFirstKeyInSequence()
{
    if (const auto routerOp = routerOperator())
        routerOp->enableSendFirstKeyInSequence();
}

void InputSystemFacade::disableSendFirstKeyInSequence()
{
    if (const auto routerOp = routerOperator())
        routerOp->disableSendFirstKeyInSequence();
}

void InputSystemFacade::enableKeyRepeat()
{
    if (const auto routerOp = routerOperator())
        routerOp->enableKeyRepeat();
}

void InputSystemFacade::disableKeyRepeat()
{
    if (const auto routerOp = routerOperator())
        routerOp->disableKeyRepeat();
}

int InputSystemFacade::getSessionId() const
{
    return m_sessionId;
}

void InputSystemFacade::synchronizeLockKeys()
{
    m_transportAdapter->synchronizeLockKeys();
}

void InputSystemFacade::transportJoinedFocusedView()
{
    m_transportAdapter->synchronizeLockKeys();
    // Follows the lock keys, so the held keys are sent once the lock states have been passed to
    // the transport.
    send(m_stickyKeyFilter->heldDown());
}

void InputSystemFacade::releaseKeysAndButtons()
{
    m_transportAdapter->releaseKeysAndButtons();
}

void InputSystemFacade::sendCtrlAltDelete()
{
    m_transportAdapter->sendCtrlAltDelete();
}

void InputSystemFacade::syncMouse(int x, int y)
{
    m_transportAdapter->syncMouse(x, y);
}

void InputSystemFacade::handleSetupModeKey(unsigned short key)
{
    m_uiAdapter->handleSetupModeKey(key);
}

void InputSystemFacade::enterSetupMode()
{
    m_uiAdapter->enterSetupMode();
    if (const auto routerOp = routerOperator())
        routerOp->enableSetupMode();
}

void InputSystemFacade::leaveSetupMode()
{
    m_uiAdapter->leaveSetupMode();
    if (const auto routerOp = routerOperator())
        routerOp->disableSetupMode();
}

void InputSystemFacade::enableGameMode()
{
    // Locked once for both steps, so that the undo reaches the same operator. The controller is
    // switched before the view is asked; if the view refuses, it is taken off again. Should the
    // view's change signal come back through viewGameModeChanged() meanwhile, the second enable
    // does no harm, because the operator puts the controller on the stack only once.
    const auto routerOp = routerOperator();
    if (routerOp)
        routerOp->enableGameMode();
    if (!m_uiAdapter->enableGameMode() && routerOp)
        routerOp->disableGameMode(); // refused by the view
}

void InputSystemFacade::disableGameMode()
{
    if (const auto routerOp = routerOperator())
        routerOp->disableGameMode();
    m_uiAdapter->disableGameMode();
}

bool InputSystemFacade::gameMode() const
{
    return m_uiAdapter->gameMode();
}

void InputSystemFacade::viewGameModeChanged(bool on)
{
    // Only the controllers are switched; the UI adapter is left out because the change came from
    // the view.
    const auto routerOp = routerOperator();
    if (!routerOp)
        return;
    if (on)
        routerOp->enableGameMode();
    else
        routerOp->disableGameMode();
}

void InputSystemFacade::enableVirtualMouse()
{
    m_uiAdapter->setVirtualMouseState(true);
    if (const auto routerOp = routerOperator())
        routerOp->enableVirtualMouse();
}

void InputSystemFacade::disableVirtualMouse()
{
    m_uiAdapter->setVirtualMouseState(false);
    if (const auto routerOp = routerOperator())
        routerOp->disableVirtualMouse();
}

void InputSystemFacade::centerCursor()
{
    m_uiAdapter->centerCursor();
}

void InputSystemFacade::gestureTriggered(int gestureId)
{
    m_uiAdapter->gestureTriggered(gestureId);
}

void InputSystemFacade::handleConnectionOk()
{
    if (const auto routerOp = routerOperator())
        routerOp->handleConnectionOk();
}

void InputSystemFacade::handleConnectionWarning()
{
    if (const auto routerOp = routerOperator())
        routerOp->handleConnectionWarning();
}

void InputSystemFacade::handleDisconnected()
{
    if (const auto routerOp = routerOperator())
        routerOp->handleDisconnected();
    // From here on the steps also run without an operator: the scale returns to 1.0 and the sticky
    // latches are cleared, with no key releases sent from here.
    m_zoomCalculator->setScale(1.0, Utilities::Pixel::Point(0, 0));
    m_stickyKeyFilter->reset();
    m_uiAdapter->dismissGestureNotifications();
}

void InputSystemFacade::beginZoom()
{
    m_zoomCalculator->beginGesture();
}

void InputSystemFacade::zoom(double factor, int x, int y)
{
    // The letterbox and the view are updated only when the calculator returns true, the letterbox
    // first.
    if (m_zoomCalculator->zoomAt(factor, x, y)) {
        m_uiAdapter->updateLetterbox();
        m_uiAdapter->updateView();
    }
}

void InputSystemFacade::endZoom()
{
    if (m_zoomCalculator->endGesture())
        m_uiAdapter->updateView();
}

void InputSystemFacade::pan(double dx, double dy)
{
    // The casts cut towards zero: a movement of (2.7, -1.7) pans by (2, -1).
    if (m_zoomCalculator->pan(static_cast<int>(dx), static_cast<int>(dy)))
        m_uiAdapter->updateView();
}

QPoint InputSystemFacade::mapToRemote(const QPoint& point) const
{
    Utilities::Pixel::Point p(point.x(), point.y());
    m_zoomCalculator->mapToRemote(p); // converted also outside the image
    return {p.x, p.y};
}

} // namespace Receiver
