/*
 * Answers a client's calls on one remote display by passing them to the shared session. Reading
 * and changing the size both start with the same connection check, and whatever the session throws
 * after it reaches the client as an IIce exception. Destroy skips that check, so a display can be
 * removed after its session has ended.
 */
#include "automation/IceQxreceiverVirtualDisplay.h"

#include "core/Log.h"
#include "session/IReceiverSession.h"

#include <Sender/ISenderDisplayIntf.h>

#include <Ice/LocalException.h>
#include <Ice/ObjectAdapter.h>

namespace KvrQxreceiver {

IceQxreceiverVirtualDisplay::IceQxreceiverVirtualDisplay(const std::shared_ptr<Receiver::IReceiverSession>& session,
                                                         const std::shared_ptr<const std::atomic<bool>>& retired)
    : m_session(session), m_retired(retired)
{
}

IceQxreceiverVirtualDisplay::~IceQxreceiverVirtualDisplay() = default;

void IceQxreceiverVirtualDisplay::Destroy(const Ice::Current& current)
{
    // Removal goes by the identity the request came in under; if that is no longer registered, the
    // client gets IIceFailedException.
    try {
        current.adapter->remove(current.id);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("IceQxreceiverVirtualDisplay::Destroy: " << e);
        throw IIceFailedException();
    } catch (...) {
        QX_LOG_DEBUG("IceQxreceiverVirtualDisplay::Destroy: Unspecified exception!");
        throw IIceFailedException();
    }
}

void IceQxreceiverVirtualDisplay::checkConnected() const
{
    // The retired flag is read before the session is asked anything; a null flag counts as not
    // retired.
    if (!m_session || (m_retired && m_retired->load()) || !m_session->isConnected())
        throw IIcePendingException();
}

void IceQxreceiverVirtualDisplay::GetResolution(Ice::Int& width, Ice::Int& height, const Ice::Current&)
{
    // Stays outside the try, or the catch-all would turn the pending answer into a failure.
    checkConnected();
    int w = 0;
    int h = 0;
    try {
        m_session->getDisplayResolution(w, h);
    } catch (...) {
        throw IIceFailedException();
    }
    width = w;
    height = h;
}

void IceQxreceiverVirtualDisplay::SetResolution(Ice::Int width, Ice::Int height, const Ice::Current&)
{
    checkConnected();
    try {
        // At the position of the session's display view, as the component
        // display does.
        m_session->setDisplayResolution(m_session->displayX(), m_session->displayY(), width, height);
    } catch (const Sender::DisplayResolutionNotAuthorizedException&) {
        throw IIceNotAuthorizedException();
    } catch (...) {
        throw IIceFailedException();
    }
}

} // namespace KvrQxreceiver
