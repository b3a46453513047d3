#include "input/InputSystemFacade.h"

namespace Receiver {

InputSystemFacade::InputSystemFacade(std::shared_ptr<InputSystemToTransportAdapter> transportAdapter,
                                     std::shared_ptr<InputSystemToUiAdapter> uiAdapter)
    : m_transportAdapter(std::move(transportAdapter)), m_uiAdapter(std::move(uiAdapter))
{
}

InputSystemFacade::~InputSystemFacade() = default;

void InputSystemFacade::setInputRouterOperator(const std::shared_ptr<IInputRouterOperator>& routerOperator)
{
    m_inputRouterOperator = routerOperator;
}

void InputSystemFacade::setZoomCalculator(const std::shared_ptr<IZoomCalculator>& zoomCalculator)
{
    m_zoomCalculator = zoomCalculator;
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
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP)
        return m_transportAdapter->handleMsg(msg);
    bool taken = true;
    for (const MSG& each : m_stickyKeyFilter->filterKeyEvent(msg))
        taken = m_transportAdapter->handleMsg(each) && taken; // every message is sent, also after a refusal
    return taken;
}

void InputSystemFacade::send(const std::vector<MSG>& messages)
{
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
    m_stickyKeyFilter->reset();
}

void InputSystemFacade::reloadGestureMappings()
{
    m_inputRouterOperator->reloadGestureMappings();
}

void InputSystemFacade::addSpecialKeySequence(const std::string& sequenceText, int id)
{
    m_inputRouterOperator->addSpecialKeySequence(sequenceText, id);
}

void InputSystemFacade::removeSpecialKeySequence(int id)
{
    m_inputRouterOperator->removeSpecialKeySequence(id);
}

void InputSystemFacade::enableSendFirstKeyInSequence()
{
    m_inputRouterOperator->enableSendFirstKeyInSequence();
}

void InputSystemFacade::disableSendFirstKeyInSequence()
{
    m_inputRouterOperator->disableSendFirstKeyInSequence();
}

void InputSystemFacade::enableKeyRepeat()
{
    m_inputRouterOperator->enableKeyRepeat();
}

void InputSystemFacade::disableKeyRepeat()
{
    m_inputRouterOperator->disableKeyRepeat();
}

int InputSystemFacade::getSessionId() const
{
    return m_sessionId;
}

void InputSystemFacade::synchronizeLockKeys()
{
    m_transportAdapter->synchronizeLockKeys();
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
    m_inputRouterOperator->enableSetupMode();
}

void InputSystemFacade::leaveSetupMode()
{
    m_uiAdapter->leaveSetupMode();
    m_inputRouterOperator->disableSetupMode();
}

void InputSystemFacade::enableGameMode()
{
    m_inputRouterOperator->enableGameMode();
    m_uiAdapter->enableGameMode();
}

void InputSystemFacade::disableGameMode()
{
    m_inputRouterOperator->disableGameMode();
    m_uiAdapter->disableGameMode();
}

void InputSystemFacade::enableVirtualMouse()
{
    m_uiAdapter->setVirtualMouseState(true);
    m_inputRouterOperator->enableVirtualMouse();
}

void InputSystemFacade::disableVirtualMouse()
{
    m_uiAdapter->setVirtualMouseState(false);
    m_inputRouterOperator->disableVirtualMouse();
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
    m_inputRouterOperator->handleConnectionOk();
}

void InputSystemFacade::handleConnectionWarning()
{
    m_inputRouterOperator->handleConnectionWarning();
}

void InputSystemFacade::handleDisconnected()
{
    m_inputRouterOperator->handleDisconnected();
    m_zoomCalculator->setScale(1.0, 0, 0);
    m_stickyKeyFilter->reset();
    m_uiAdapter->dismissGestureNotifications();
}

void InputSystemFacade::beginZoom()
{
    m_zoomCalculator->beginGesture();
}

void InputSystemFacade::zoom(double factor, int x, int y)
{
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
    if (m_zoomCalculator->pan(static_cast<int>(dx), static_cast<int>(dy)))
        m_uiAdapter->updateView();
}

QPoint InputSystemFacade::mapToRemote(const QPoint& point) const
{
    int x = point.x();
    int y = point.y();
    m_zoomCalculator->mapToRemote(x, y);
    return {x, y};
}

} // namespace Receiver
