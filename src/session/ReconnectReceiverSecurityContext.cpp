/*
 * Authenticates a security context with a cookie kept since construction. The first step refuses
 * outright, and the second makes the one authentication call to the Sender. The Sender's status
 * then either marks the context record as authenticated or becomes one of two exceptions.
 */
#include "session/ReconnectReceiverSecurityContext.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"

#include <Ice/Ice.h>

namespace SecurityNS {

ReconnectReceiverSecurityContext::ReconnectReceiverSecurityContext(const std::string& hostname,
                                                                   const ISenderSecurityIntfPrx& proxy,
                                                                   const std::string& cookie)
    : ReceiverSecurityContext(hostname, proxy), m_cookie(cookie)
{
}

ReconnectReceiverSecurityContext::~ReconnectReceiverSecurityContext() = default;

void ReconnectReceiverSecurityContext::authenticateFirst()
{
    throw NotAuthenticatedException(0);
}

void ReconnectReceiverSecurityContext::authenticateSecond()
{
    SecurityStatus status = Success;
    try {
        const std::string id = contextId();
        // The call is handed over as a begin and end pair, and both lambdas work on the same
        // proxy.
        status = callSender(
            [&](const Ice::CallbackPtr& done) {
                return m_securityProxy->begin_AuthenticateUsingReconnectInfo(id, m_cookie, done);
            },
            [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_AuthenticateUsingReconnectInfo(call); });
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("ReconnectReceiverSecurityContext::authenticateSecond: Ice Exception. "
                     << Utilities::iceExceptionText(e));
        // A failed Ice call carries the same code 1 as LogonDenied below, so only the log tells
        // the two apart.
        throw NotAuthenticatedException(1);
    }
    if (status == Success) {
        // The record is marked on Success alone, so each throw in this method leaves it as it was.
        m_contextRecord->setAuthenticated();
        return;
    }
    if (status == LogonDenied) {
        QX_LOG_DEBUG("ReconnectReceiverSecurityContext::authenticateSecond: LogonDenied.");
        throw NotAuthenticatedException(1);
    }
    QX_LOG_DEBUG("ReconnectReceiverSecurityContext::authenticateSecond: authentication failed - securityStatus = "
                 << static_cast<int>(status));
    // A status other than Success and LogonDenied travels in the exception.
    throw BadSenderSecurityContextException(status);
}

} // namespace SecurityNS
