/*
 * Authenticates by a conversation the Sender leads. The user confirms first, then authenticatePam
 * runs through callSender, and its status either marks the context record authenticated or becomes
 * an exception.
 */
#include "session/PamReceiverSecurityContext.h"

#include "core/Log.h"
#include "session/AuthenticationCancelledException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"

namespace SecurityNS {

PamReceiverSecurityContext::PamReceiverSecurityContext(const std::string& hostname,
                                                       const ISenderSecurityIntfPrx& proxy)
    : ReceiverSecurityContext(hostname, proxy)
{
}

PamReceiverSecurityContext::~PamReceiverSecurityContext() = default;

bool PamReceiverSecurityContext::canUseGlobalCredentials()
{
    return false;
}

void PamReceiverSecurityContext::authenticateSecond()
{
    bool result = false;
    // The slot answers through the reference, so it must finish before the emit returns. With no
    // slot connected, result stays false and the attempt counts as cancelled.
    Q_EMIT signalGetUsernamePassword(result);
    if (!result)
        throw AuthenticationCancelledException();
    // Tells the Sender which call-back object to put its questions to.
    const Ice::Identity identity = m_receiverProxy->ice_getIdentity();
    const std::string id = contextId();
    const SecurityStatus status = callSender(
        [&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_authenticatePam(id, identity, done); },
        [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_authenticatePam(call); });
    if (status == Success) {
        m_contextRecord->setAuthenticated();
        return;
    }
    if (status == LogonDenied) {
        QX_LOG_DEBUG("PamReceiverSecurityContext::authenticateSecond - Logon denied.");
        throw NotAuthenticatedException(1);
    }
    // Any status other than Success or LogonDenied ends here and travels in the exception.
    throw BadSenderSecurityContextException(status);
}

} // namespace SecurityNS
