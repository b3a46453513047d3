/*
 * Logs on to the Sender without a user name or password. The first step fails at once without a
 * call; the second sends the context's id and sorts the Sender's status into success, denial or
 * another failure.
 */
#include "session/AnonymousReceiverSecurityContext.h"

#include "core/Log.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"

namespace SecurityNS {

AnonymousReceiverSecurityContext::AnonymousReceiverSecurityContext(const std::string& hostname,
                                                                   const ISenderSecurityIntfPrx& proxy)
    : ReceiverSecurityContext(hostname, proxy)
{
}

AnonymousReceiverSecurityContext::~AnonymousReceiverSecurityContext() = default;

void AnonymousReceiverSecurityContext::authenticateFirst()
{
    // The 0 marks a step that was not tried with the Sender; a denial by the Sender carries 1.
    throw NotAuthenticatedException(0);
}

void AnonymousReceiverSecurityContext::authenticateSecond()
{
    const std::string id = contextId();
    const SecurityStatus status = callSender(
        [&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_authenticateAnonymous(id, done); },
        [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_authenticateAnonymous(call); });
    // Only a Success status marks the context record as authenticated; the other paths leave by an
    // exception.
    if (status == Success) {
        m_contextRecord->setAuthenticated();
        return;
    }
    if (status == LogonDenied) {
        QX_LOG_DEBUG("AnonymousReceiverSecurityContext::authenticateFirst: Authentication denied.");
        throw NotAuthenticatedException(1);
    }
    throw BadSenderSecurityContextException(status);
}

} // namespace SecurityNS
