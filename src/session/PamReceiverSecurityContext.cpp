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
    Q_EMIT signalGetUsernamePassword(result);
    if (!result)
        throw AuthenticationCancelledException();
    const Ice::Identity identity = m_receiverProxy->ice_getIdentity();
    const SecurityStatus status = m_securityProxy->authenticatePam(contextId(), identity);
    if (status == Success) {
        m_contextRecord->setAuthenticated();
        return;
    }
    if (status == LogonDenied) {
        QX_LOG_DEBUG("PamReceiverSecurityContext::authenticateSecond - Logon denied.");
        throw NotAuthenticatedException(1);
    }
    throw BadSenderSecurityContextException(status);
}

} // namespace SecurityNS
