/*
 * Forwards remote Ice calls to one held session. The queries and the disconnect go straight to the
 * session's interface, switching passes through SessionIce, and both connect calls need the
 * session to be a SessionIce. Each call fetches the session through session(), so an empty handle
 * ends in an exception and not in a null dereference.
 */
#include "session/SessionIceImpl.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/SessionIce.h"

namespace KvrCore {

namespace {

// A null handle and a session of another class both make the cast yield null, so both raise the
// same exception. The reference owns nothing; callers use it within the expression whose temporary
// handle keeps the session alive.
SessionIce& asSessionIce(const SessionIntfPtr& session)
{
    SessionIce* sessionIce = dynamic_cast<SessionIce*>(session.get());
    if (!sessionIce)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return *sessionIce;
}

} // namespace

SessionIceImpl::SessionIceImpl(const SessionIntfPtr& session) : m_session(session)
{
}

SessionIntfPtr SessionIceImpl::session() const
{
    if (!m_session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return m_session;
}

std::string SessionIceImpl::getSessionName(const Ice::Current&)
{
    return session()->getSessionName();
}

std::string SessionIceImpl::getSessionId(const Ice::Current&)
{
    return session()->getSessionId();
}

std::string SessionIceImpl::getSessionDescription(const Ice::Current&)
{
    return session()->getSessionDescription();
}

void SessionIceImpl::enable(const Ice::Current&)
{
    SessionIce::switchFromPeer(session(), true);
}

void SessionIceImpl::disable(const Ice::Current&)
{
    SessionIce::switchFromPeer(session(), false);
}

bool SessionIceImpl::isEnabled(const Ice::Current&)
{
    return session()->isEnabled();
}

void SessionIceImpl::connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current)
{
    // The lookup sits inside the try, so an empty handle or a session of the wrong class also
    // leaves as SessionConnectException, with the cause only in the log.
    try {
        asSessionIce(session()).connectRemoteSession(identity, current);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIceImpl::connectRemoteSession(): " << Utilities::iceExceptionText(e));
        throw SessionConnectException();
    }
}

void SessionIceImpl::connectRemoteSessionAsProxy(const SessionIceIntfPrx& peer, const Ice::Current& current)
{
    try {
        asSessionIce(session()).connectRemoteSessionAsProxy(peer, current);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIceImpl::connectRemoteSessionAsProxy(proxy): " << Utilities::iceExceptionText(e));
        throw SessionConnectException();
    }
}

void SessionIceImpl::disconnectRemoteSession(const Ice::Current&)
{
    session()->setDisconnected();
}

} // namespace KvrCore
