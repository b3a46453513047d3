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
    throw NotAuthenticatedException(0);
}

void AnonymousReceiverSecurityContext::authenticateSecond()
{
    const SecurityStatus status = m_securityProxy->authenticateAnonymous(contextId());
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
