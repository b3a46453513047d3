/*
 * Input calls look at m_keybdMouseSession at the moment they arrive and go straight to it, so
 * whatever comes before setKeybdMouseSession is lost rather than kept for later. Setting null
 * turns sending off again, and handleMsg then answers false. beginBatch and endBatch each go to
 * the session current at that moment, so a session is best exchanged outside a batch.
 */
#include "input/InputSystemToIceTransportAdapter.h"

namespace Receiver {

InputSystemToIceTransportAdapter::~InputSystemToIceTransportAdapter()
{
    m_penSession = nullptr;
    m_keybdMouseSession = nullptr;
}

void InputSystemToIceTransportAdapter::releaseKeysAndButtons()
{
    if (!m_keybdMouseSession)
        return;
    m_keybdMouseSession->releaseHeldKeys();
    // Tested again because the member may have been cleared while releaseHeldKeys ran.
    if (m_keybdMouseSession)
        m_keybdMouseSession->releaseAllKeys();
}

void InputSystemToIceTransportAdapter::sendCtrlAltDelete()
{
    if (m_keybdMouseSession)
        m_keybdMouseSession->sendCtrlAltDelete();
}

void InputSystemToIceTransportAdapter::synchronizeLockKeys()
{
    if (!m_keybdMouseSession)
        return;
    // The local copy keeps one session alive for all six calls, even if the member is replaced in
    // between.
    const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session = m_keybdMouseSession;
    session->setCapsLockState(session->getCapsLockState());
    session->setNumLockState(session->getNumLockState());
    session->setScrollLockState(session->getScrollLockState());
}

bool InputSystemToIceTransportAdapter::handleMsg(const MSG& msg)
{
    return m_keybdMouseSession && m_keybdMouseSession->handleMsg(msg);
}

void InputSystemToIceTransportAdapter::handlePenData(const std::shared_ptr<PenData>&)
{
}

void InputSystemToIceTransportAdapter::syncMouse(int x, int y)
{
    if (m_keybdMouseSession)
        m_keybdMouseSession->syncMouse(x, y);
}

void InputSystemToIceTransportAdapter::beginBatch()
{
    if (m_keybdMouseSession)
        m_keybdMouseSession->beginBatch();
}

void InputSystemToIceTransportAdapter::endBatch()
{
    if (m_keybdMouseSession)
        m_keybdMouseSession->endBatch();
}

void InputSystemToIceTransportAdapter::setKeybdMouseSession(
    const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr& session)
{
    m_keybdMouseSession = session;
}

void InputSystemToIceTransportAdapter::setPenSession(const KvrPen::WinPenReceiverSessionIntfPtr& session)
{
    m_penSession = session;
}

} // namespace Receiver
