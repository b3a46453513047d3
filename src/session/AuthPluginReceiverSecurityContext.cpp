/*
 * Opens a security context for a named authenticator plug-in and then checks a user name and
 * password within it. openContext asks the Sender for the context and stores its identity in
 * m_contextRecord, which a later successful logon marks as authenticated. The first authentication
 * step fails without a call; the second gets the credentials through a signal and passes them on
 * to authenticateUserNamePassword.
 */
#include "session/AuthPluginReceiverSecurityContext.h"

#include "app/IceExceptionText.h"
#include "app/IceProxyBuilder.h"
#include "app/OperationNotSupportedException.h"
#include "core/Log.h"
#include "session/AuthenticationCancelledException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"

#include <Ice/Ice.h>

#include <QString>

namespace SecurityNS {

AuthPluginReceiverSecurityContext::AuthPluginReceiverSecurityContext(const std::string& hostname,
                                                                     const ISenderSecurityIntfPrx& proxy,
                                                                     const std::string& pluginName)
    : ReceiverSecurityContext(hostname, proxy), m_pluginName(pluginName)
{
}

AuthPluginReceiverSecurityContext::~AuthPluginReceiverSecurityContext() = default;

void AuthPluginReceiverSecurityContext::openContext()
{
    std::string text;
    SecurityStatus status = Success;
    try {
        // The first function starts the call and the second collects its result; text, the new
        // context's id, is filled only by the second.
        status = callSender(
            [&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_OpenContext2(m_pluginName, done); },
            [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_OpenContext2(text, call); });
    } catch (const Ice::OperationNotExistException& e) {
        QX_LOG_DEBUG("AuthPluginReceiverSecurityContext::openContext: Plugin authentication not supported by QXS "
                     "sender. "
                     << Utilities::iceExceptionText(e));
        // A Sender that lacks the OpenContext2 operation is reported by a type of its own, which
        // sets it apart from one that has the operation but answers with a failure status.
        throw Utilities::OperationNotSupportedException();
    }
    // Checked before the record is made, so a refused open leaves m_contextRecord as it was.
    if (status != Success) {
        QX_LOG_ERROR("AuthPluginReceiverSecurityContext::openContext: BadSenderSecurityContextException");
        throw BadSenderSecurityContextException(status);
    }
    // The record also holds the local address of the connection that the proxy uses, so it is read
    // from that connection and not from the host's settings.
    const std::string address =
        Utilities::IceProxyBuilder::getLocalIpAddressFromConnection(m_securityProxy->ice_getConnection());
    m_contextRecord.reset(
        new SecurityContextRecord(Ice::stringToIdentity(text), QString::fromStdString(address).toStdWString()));
    QX_LOG_DEBUG("AuthPluginReceiverSecurityContext::openContext - Opened context#: " << text);
}

void AuthPluginReceiverSecurityContext::authenticateFirst()
{
    // Fails with 0 before anything is sent; a logon that the Sender denied gives 1 instead.
    throw NotAuthenticatedException(0);
}

void AuthPluginReceiverSecurityContext::authenticateSecond()
{
    bool result = false;
    std::string user;
    std::string password;
    // The slot writes its answer through these references, so it must have finished by the time
    // the emit returns. With no slot connected, result stays false and the logon counts as
    // cancelled.
    Q_EMIT signalGetUsernamePassword(result, user, password);
    if (!result)
        throw AuthenticationCancelledException();
    authenticateUserNamePassword(user, password);
}

void AuthPluginReceiverSecurityContext::authenticateUserNamePassword(const std::string& user,
                                                                     const std::string& password)
{
    const std::string id = contextId();
    const SecurityStatus status = callSender(
        [&](const Ice::CallbackPtr& done) {
            return m_securityProxy->begin_authenticateUserNamePassword(id, user, password, done);
        },
        [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_authenticateUserNamePassword(call); });
    if (status == Success) {
        m_contextRecord->setAuthenticated();
        return;
    }
    // A denial has its own exception, so callers can tell wrong credentials from other failure
    // statuses, which keep their value in BadSenderSecurityContextException.
    if (status == LogonDenied) {
        QX_LOG_DEBUG("AuthPluginReceiverSecurityContext::authenticateUserNamePassword - LogonDenied.");
        throw NotAuthenticatedException(1);
    }
    QX_LOG_DEBUG("AuthPluginReceiverSecurityContext::authenticateUserNamePassword: authentication failed - "
                 "securityStatus = "
                 << static_cast<int>(status));
    throw BadSenderSecurityContextException(status);
}

} // namespace SecurityNS
