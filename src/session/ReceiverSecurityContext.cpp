/*
 * Opens a security context at the Sender, authenticates the user in it and exchanges it for the
 * session proxy. CreateSenderProxy drives the whole sequence: send the version, open the context,
 * register the callback proxy, authenticate, then authorise. The context record links these steps:
 * openContext creates it, the later calls take their id from it through contextId, and closing
 * drops it. Credentials come from a process-wide store for the silent attempt, and from the
 * object's stored fields or a prompt signal for the other one. The router flag is process-wide
 * too, and decides how the callback is registered and whether the destructor may close the
 * connection.
 */
#include "session/ReceiverSecurityContext.h"

#include "app/IceExceptionText.h"
#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "session/AuthenticationCancelledException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"
#include "session/NotAuthorizedException.h"

#include <Ice/Ice.h>

#include <algorithm>
#include <climits>
#include <ios>
#include <mutex>
#include <sstream>

namespace SecurityNS {

namespace {

// Milliseconds, the unit ice_invocationTimeout takes; added to "Network.Timeout.Dialog", so that a
// call on the security proxy outlasts the dialog time-out itself.
const long long kProxyTimeoutMargin = 5000;

// Shared by all contexts in the process, so the fields are read and written under the mutex. The
// set flag, not the strings, tells whether credentials exist: an empty domain or user still counts
// once setGlobalCredentials has run.
struct GlobalCredentials
{
    std::mutex mutex;
    bool set = false;
    std::string domain;
    std::string user;
    std::string password;
};

GlobalCredentials& globalCredentials()
{
    // A function-local static is built on first use and thread-safely, so the store does not
    // depend on the initialisation order of other static objects.
    static GlobalCredentials credentials;
    return credentials;
}

std::atomic<bool>& routerInUseFlag()
{
    // Atomic because contexts read the flag without a lock, possibly on other threads than the one
    // that sets it.
    static std::atomic<bool> flag{false};
    return flag;
}

// The Sender's answer to CloseContext, in the log.
void logCloseStatus(SecurityStatus status)
{
    if (status == Success) {
        QX_LOG_DEBUG("ReceiverSecurityContext::closeContext - Closed context");
    } else {
        QX_LOG_ERROR("ReceiverSecurityContext::closeContext - Unable to close context");
    }
}

// The end of the CloseContext a context sends as it goes, on an Ice thread:
// logs the Sender's answer and, where the context closes its connection,
// closes it at once (it was asked to close gracefully when the request went).
class ContextCloseEnd : public IceUtil::Shared
{
public:
    // The object is held by reference count through the Ice callback, so it lives until completed
    // has run. It keeps its own copy of the choice because the context that sent the request may
    // be destroyed by then.
    explicit ContextCloseEnd(bool closeConnection) : m_closeConnection(closeConnection) {}

    void completed(const Ice::AsyncResultPtr& result)
    {
        // end_CloseContext throws when the call failed or timed out. That is caught here,
        // separately, so that the connection below is still closed after a failed call.
        try {
            const ISenderSecurityIntfPrx proxy = ISenderSecurityIntfPrx::uncheckedCast(result->getProxy());
            logCloseStatus(proxy->end_CloseContext(result));
        } catch (const Ice::Exception& e) {
            QX_LOG_DEBUG("ReceiverSecurityContext::closeContext " << Utilities::iceExceptionText(e));
        }
        if (!m_closeConnection)
            return;
        // The connection is taken from the call's result, as the context can no longer be asked
        // for it. A call that never got a connection yields null, and there is nothing to close.
        try {
            if (const Ice::ConnectionPtr connection = result->getConnection())
                connection->close(Ice::ConnectionCloseForcefully);
        } catch (const Ice::Exception& e) {
            QX_LOG_DEBUG("ReceiverSecurityContext: closing the Sender connection: " << Utilities::iceExceptionText(e));
        }
    }

private:
    const bool m_closeConnection;
};

} // namespace

// Sent to the Sender by transmitReceiverVersion, ahead of OpenContext.
const char* const ReceiverSecurityContext::receiverVersion = "7.2.4.9638";

ReceiverSecurityContext::ReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy)
    : m_hostname(hostname)
{
    try {
        // Added up in 64 bits and then capped, because the property may lie near the int limit:
        // 60000 gives 65000, while 2147483647 + 5000 would overflow an int and is cut back to
        // 2147483647.
        const long long timeout =
            static_cast<long long>(Receiver::getIntProperty("Network.Timeout.Dialog")) + kProxyTimeoutMargin;
        m_securityProxy = ISenderSecurityIntfPrx::uncheckedCast(
            proxy->ice_invocationTimeout(static_cast<int>(std::min<long long>(timeout, INT_MAX))));
    } catch (const Ice::Exception& e) {
        // The constructor does not throw for an Ice failure: it leaves a null proxy, which the
        // destructor and closeSenderConnection check for.
        QX_LOG_ERROR("ReceiverSecurityContext::ReceiverSecurityContext " << Utilities::iceExceptionText(e));
        m_securityProxy = nullptr;
    }
}

// Closes the context without waiting for the answer, so that destruction is not held up by a slow
// Sender. Everything is caught, since an exception leaving a destructor ends the program.
ReceiverSecurityContext::~ReceiverSecurityContext()
{
    try {
        // The connection is this context's to close only when no router is involved, by the
        // process-wide flag or by the proxy's own setting.
        const bool closeConnection = m_securityProxy && !isRouterInUse() && !m_securityProxy->ice_getRouter();
        // The request must go out before the graceful close below, because a closing connection
        // accepts no new calls. False means nothing was sent (no open context, Sender unreachable,
        // or the send failed), so the connection can be closed forcefully at once.
        const bool closing = closeContextWithoutWaiting(closeConnection);
        if (closeConnection && closing) {
            // Closes once CloseContext has gone out, and takes no new calls;
            // its answer or the close time-out ends it.
            if (const Ice::ConnectionPtr connection = m_securityProxy->ice_getCachedConnection())
                connection->close(Ice::ConnectionCloseGracefully);
        } else if (closeConnection) {
            closeSenderConnection();
        }
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ReceiverSecurityContext::~ReceiverSecurityContext " << Utilities::iceExceptionText(e));
    } catch (...) {
        QX_LOG_DEBUG("ReceiverSecurityContext::~ReceiverSecurityContext unexpected exception!");
    }
}

// A forceful close does not wait for calls in progress on the connection; they fail.
void ReceiverSecurityContext::closeSenderConnection()
{
    // A routed proxy's connection is the router's, which every session
    // shares: closing it would end the others' calls and the router session.
    if (!m_securityProxy || m_securityProxy->ice_getRouter())
        return;
    // Only a connection that exists: closing must not open one.
    Ice::ConnectionPtr connection = m_securityProxy->ice_getCachedConnection();
    if (connection)
        connection->close(Ice::ConnectionCloseForcefully);
}

// Also turns the use of stored credentials off, so the next authenticateSecond prompts.
void ReceiverSecurityContext::clearStoredCredentials()
{
    m_storedDomain.clear();
    m_storedUser.clear();
    m_storedPassword.clear();
    m_storedCredentialsEnabled = false;
}

// Only permits the stored credentials; authenticateSecond still prompts while the stored user or
// password is empty.
void ReceiverSecurityContext::useStoredCredentials()
{
    m_storedCredentialsEnabled = true;
}

// With false, closing a context only drops the local record and sends nothing, which avoids
// waiting for the time-out of a Sender that is gone. closeContext sets it to false itself after an
// Ice failure.
void ReceiverSecurityContext::setSenderReachable(bool reachable)
{
    m_senderReachable = reachable;
}

// Makes at most two passes. With global credentials the first pass is silent and leaves again
// true; if authorize then fails with something other than NotAuthorizedException, the second pass
// prompts. A pass that has prompted sets again to false, so its failure is final. The context is
// closed before an exception leaves the sequence.
Sender::ISenderIntfPrx ReceiverSecurityContext::CreateSenderProxy(const ::Receiver::IReceiverIntfPrx& callback)
{
    // Must be set before runInnerSequence, where registerReceiver reads it.
    m_receiverProxy = callback;
    Sender::ISenderIntfPrx result;
    bool firstTried = false;
    bool again = true;
    while (again) {
        // Failures reach the caller as two types: a cancelled prompt is passed on unchanged, so it
        // can be told from a failed logon, and the others become NotAuthenticatedException, with
        // code 1 for a Utilities::Exception and 0 for the rest.
        try {
            runInnerSequence(firstTried, again);
        } catch (const BadSenderSecurityContextException& e) {
            QX_LOG_ERROR("ReceiverSecurityContext::CreateSenderProxy: " << e.what());
            closeContext();
            throw NotAuthenticatedException(0);
        } catch (const AuthenticationCancelledException& e) {
            QX_LOG_ERROR("ReceiverSecurityContext::CreateSenderProxy " << e.what());
            closeContext();
            throw;
        } catch (const Utilities::Exception& e) {
            QX_LOG_ERROR("ReceiverSecurityContext::CreateSenderProxy " << e.what());
            closeContext();
            throw NotAuthenticatedException(1);
        } catch (...) {
            QX_LOG_ERROR("ReceiverSecurityContext::CreateSenderProxy: Unhandled exception.");
            closeContext();
            throw NotAuthenticatedException(0);
        }
        Q_EMIT signalStatusAuthenticated();

        // Optional step: a failure is only logged, so a Sender without this operation can still
        // authorise the session.
        try {
            const std::string id = contextId();
            callSender([&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_enableStaticPort(id, done); },
                       [&](const Ice::AsyncResultPtr& call) { m_securityProxy->end_enableStaticPort(call); });
        } catch (...) {
            QX_LOG_ERROR("ReceiverSecurityContext::CreateSenderProxy: enableStaticPort failed!");
        }

        Q_EMIT signalStatusAuthorizing();
        // A refusal by the Sender arrives as NotAuthorizedException and ends the attempt at once,
        // even after a silent pass. Only other failures, such as a broken call, may lead to the
        // prompting pass.
        try {
            result = authorize();
            again = false;
        } catch (const NotAuthorizedException&) {
            closeContext();
            throw;
        } catch (...) {
            closeContext();
            if (!again)
                throw NotAuthorizedException(0);
            // The silent attempt was used in this pass: the next one prompts.
        }
        Q_EMIT signalStatusAuthorized();
    }
    return result;
}

// Runs one pass up to an authenticated context. On the first pass, unless the property demands a
// prompt, it tries the global credentials; on success again stays true, which keeps one prompting
// pass in reserve. On the second pass, or with the property set, it goes straight to
// authenticateSecond and clears again.
void ReceiverSecurityContext::runInnerSequence(bool& firstTried, bool& again)
{
    transmitReceiverVersion();
    openContext();
    registerReceiver();
    const bool alwaysPrompt = Receiver::getBoolProperty("IsAlwaysPromptCredentialsEnabled");
    if (alwaysPrompt || firstTried) {
        again = false;
        Q_EMIT signalStatusAuthenticating();
        authenticateSecond();
        return;
    }
    Q_EMIT signalStatusAuthenticating();
    firstTried = true;
    try {
        // Throws before any remote call when there are no global credentials, so the fallback
        // below is also the normal path for a user who has to be prompted.
        authenticateFirst();
    } catch (...) {
        QX_LOG_DEBUG("ReceiverSecurityContext::CreateSenderProxy authenticateFirst() threw an exception.");
        // The second attempt gets a fresh context instead of the one in which the first failed.
        // The new context has a new id, so the receiver must be registered again.
        closeContext();
        openContext();
        registerReceiver();
        // Cleared before the prompt, because this pass now uses up the prompting attempt and must
        // not be followed by another.
        again = false;
        authenticateSecond();
    }
}

// Throws when no context is open. Callers fetch the id before they start the remote call, so a
// missing context shows up as BadSenderSecurityContextException and not as a call with an empty
// id.
std::string ReceiverSecurityContext::contextId() const
{
    if (!m_contextRecord)
        throw BadSenderSecurityContextException(0);
    return m_contextRecord->getContextId();
}

// A Sender that lacks the operation is tolerated and the sequence goes on. Other failures pass to
// CreateSenderProxy and end the attempt.
void ReceiverSecurityContext::transmitReceiverVersion()
{
    try {
        callSender(
            [&](const Ice::CallbackPtr& done) {
                return m_securityProxy->begin_TransmitReceiverVersion(receiverVersion, done);
            },
            [&](const Ice::AsyncResultPtr& call) { m_securityProxy->end_TransmitReceiverVersion(call); });
        QX_LOG_DEBUG("ReceiverSecurityContext::transmitReceiverVersion - Receiver Version Sent is: "
                     << receiverVersion);
    } catch (const Ice::OperationNotExistException& e) {
        QX_LOG_DEBUG("ReceiverSecurityContext::transmitReceiverVersion - Sender cannot accept receiver version!\n");
        QX_LOG_DEBUG("ReceiverSecurityContext::transmitReceiverVersion - Ice OperationNotExistException: "
                     << Utilities::iceExceptionText(e));
    }
}

// end_OpenContext fills text with the identity in string form, which stringToIdentity parses for
// the record. An earlier record is replaced without a CloseContext, so a retry has to call
// closeContext first.
void ReceiverSecurityContext::openContext()
{
    std::string text;
    const SecurityStatus status =
        callSender([&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_OpenContext(done); },
                   [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_OpenContext(text, call); });
    if (status != Success) {
        QX_LOG_DEBUG("ReceiverSecurityContext::openContext, BadSenderSecurityContextException");
        throw BadSenderSecurityContextException(status);
    }
    m_contextRecord.reset(new SecurityContextRecord(Ice::stringToIdentity(text)));
    QX_LOG_DEBUG("ReceiverSecurityContext::openContext - Opened context#: " << text);
}

// Waits for the Sender's answer, unlike the version the destructor uses. The record is dropped
// whatever the Sender answers, and a second call does nothing.
void ReceiverSecurityContext::closeContext()
{
    if (!m_contextRecord)
        return;
    if (m_senderReachable) {
        try {
            const std::string id = m_contextRecord->getContextId();
            logCloseStatus(callSender(
                [&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_CloseContext(id, done); },
                [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_CloseContext(call); }));
        } catch (const Ice::Exception& e) {
            QX_LOG_DEBUG("ReceiverSecurityContext::closeContext " << Utilities::iceExceptionText(e));
            // Remembered so that later closes do not wait for the same dead Sender again.
            m_senderReachable = false;
        }
    }
    m_contextRecord.reset();
}

// Returns true only when the request was handed to Ice; its outcome goes to ContextCloseEnd. The
// record is dropped first, so the context counts as closed on every path.
bool ReceiverSecurityContext::closeContextWithoutWaiting(bool closeConnection)
{
    if (!m_contextRecord)
        return false;
    const std::string id = m_contextRecord->getContextId();
    m_contextRecord.reset();
    if (!m_senderReachable || !m_securityProxy)
        return false;
    try {
        m_securityProxy->begin_CloseContext(
            id, Ice::newCallback(IceUtil::Handle<ContextCloseEnd>(new ContextCloseEnd(closeConnection)),
                                 &ContextCloseEnd::completed));
        return true;
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ReceiverSecurityContext::closeContext " << Utilities::iceExceptionText(e));
        return false;
    }
}

// Tells the Sender where to call back. The call is oneway: it returns without an answer, so an
// error on the Sender's side does not show here, and a local Ice failure is only logged.
void ReceiverSecurityContext::registerReceiver()
{
    try {
        const Ice::Identity identity = m_receiverProxy->ice_getIdentity();
        ISenderSecurityIntfPrx oneway = ISenderSecurityIntfPrx::uncheckedCast(m_securityProxy->ice_oneway());
        // Behind a router the whole callback proxy is sent; otherwise its identity alone.
        if (isRouterInUse())
            oneway->registerReceiverAsProxy(contextId(), m_receiverProxy);
        else
            oneway->registerReceiver(contextId(), identity);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ReceiverSecurityContext::registerReceiver " << Utilities::iceExceptionText(e));
    }
}

// The silent attempt: it shows no credentials prompt of its own, and lack of credentials counts as
// a failed authentication, which makes runInnerSequence fall back to authenticateSecond.
void ReceiverSecurityContext::authenticateFirst()
{
    if (!canUseGlobalCredentials())
        throw NotAuthenticatedException(0);
    QX_LOG_DEBUG("ReceiverSecurityContext::authenticateFirst - use global credentials.");
    authenticateGlobalCredentials();
}

void ReceiverSecurityContext::authenticateSecond()
{
    // The domain may be empty, for a user without one; an empty user or password leads to the
    // prompt.
    if (m_storedCredentialsEnabled && !m_storedUser.empty() && !m_storedPassword.empty()) {
        authenticateUserDomainPassword(m_storedDomain, m_storedUser, m_storedPassword);
        return;
    }
    bool result = false;
    std::string username;
    // The slot fills the three arguments by reference and must have done so when the emit returns.
    // If no slot answers in time, result stays false and counts as a cancelled prompt.
    Q_EMIT signalGetUsernamePassword(result, username, m_storedPassword);
    if (!result)
        throw AuthenticationCancelledException();
    // The prompt gives one name, which is split here and kept with the password, so that a later
    // call can do without a prompt once useStoredCredentials has been called.
    m_storedDomain = domainPart(username);
    m_storedUser = userPart(username);
    authenticateUserDomainPassword(m_storedDomain, m_storedUser, m_storedPassword);
}

// Marks the context record as authenticated on success and throws otherwise. An expired password
// leads into changeExpiredPassword, which calls back here with the new one.
void ReceiverSecurityContext::authenticateUserDomainPassword(std::string domain, std::string user,
                                                             std::string password)
{
    const std::string id = contextId();
    const SecurityStatus status = callSender(
        [&](const Ice::CallbackPtr& done) {
            // The remote operation takes the user before the domain, the reverse of this method's
            // order. Both are strings, so the compiler would not notice a swap.
            return m_securityProxy->begin_AuthenticateUserDomainPassword(id, user, domain, password, done);
        },
        [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_AuthenticateUserDomainPassword(call); });
    switch (status) {
    case Success:
        m_contextRecord->setAuthenticated();
        return;
    case LogonDenied:
        QX_LOG_DEBUG("ReceiverSecurityContext::authenticateUserDomainPassword - LogonDenied.");
        throw NotAuthenticatedException(1);
    case PasswordChangeRequired:
        QX_LOG_DEBUG("ReceiverSecurityContext::authenticateUserDomainPassword: authentication failed - "
                     "PasswordChangeRequired");
        changeExpiredPassword(domain, user, password);
        return;
    default:
        QX_LOG_DEBUG("ReceiverSecurityContext::authenticateUserDomainPassword: authentication failed - "
                     "securityStatus = "
                     << static_cast<int>(status));
        throw BadSenderSecurityContextException(status);
    }
}

// Asks for a new password until the Sender accepts it, the user cancels or another failure occurs.
// The arguments are copies because the dialog may change the name and the old password between
// rounds.
void ReceiverSecurityContext::changeExpiredPassword(std::string domain, std::string user, std::string oldPassword)
{
    Q_EMIT signalPasswordChangeRequired();
    std::string newPassword;
    for (;;) {
        std::string name = joinDomainUser(domain, user);
        bool result = false;
        Q_EMIT signalGetNewPassword(m_hostname, result, name, oldPassword, newPassword);
        // The user may have edited the name, so both parts are taken from it anew before the
        // request is sent.
        domain = domainPart(name);
        user = userPart(name);
        if (!result)
            throw AuthenticationCancelledException();
        const std::string id = contextId();
        const SecurityStatus status = callSender(
            [&](const Ice::CallbackPtr& done) {
                return m_securityProxy->begin_changePassword(id, user, domain, oldPassword, newPassword, done);
            },
            [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_changePassword(call); });
        // A break below leaves only the switch, so the loop prompts again. After a too short
        // password the old one is kept for the next prompt; after an invalid old password both are
        // cleared.
        switch (status) {
        case Success:
            // Changing the password does not authenticate the context, so a normal logon with the
            // new password follows.
            authenticateUserDomainPassword(domain, user, newPassword);
            return;
        case NewPasswordTooShort:
            newPassword.clear();
            Q_EMIT signalNewPasswordTooShort();
            break;
        case OldPasswordInvalid:
            newPassword.clear();
            oldPassword.clear();
            Q_EMIT signalOldPasswordInvalid();
            break;
        default:
            // The password is unchanged and the context unauthenticated:
            // authorising it would only fail later and less clearly.
            Q_EMIT signalPasswordChangeFailure();
            throw NotAuthenticatedException(1);
        }
    }
}

// Does nothing unless the communicator is configured with exactly this plug-in entry. Ice failures
// are logged and not passed on, so the transport stays optional.
void ReceiverSecurityContext::enableKeloUdpTransport()
{
    try {
        const std::string plugin =
            m_securityProxy->ice_getCommunicator()->getProperties()->getProperty("Ice.Plugin.IceKelo");
        if (plugin != "IceKelo:createIceKelo")
            return;
        const std::string id = contextId();
        callSender(
            [&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_EnableKeloUdpTransport(id, done); },
            [&](const Ice::AsyncResultPtr& call) { m_securityProxy->end_EnableKeloUdpTransport(call); });
        QX_LOG_DEBUG("ReceiverSecurityContext::enableKeloUdpTransport: KeloUDP transport enabled.");
    } catch (const Ice::OperationNotExistException& e) {
        // Caught before Ice::Exception, its base class, to log an unsupported operation
        // differently from a real failure.
        QX_LOG_DEBUG("ReceiverSecurityContext::enableKeloUdpTransport: Sender does not support KeloUDP transport. "
                     << Utilities::iceExceptionText(e));
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ReceiverSecurityContext::enableKeloUdpTransport " << Utilities::iceExceptionText(e));
    }
}

// end_Authorize delivers the session proxy through its out parameter; it is returned only when the
// status is Success. The context must still be open, as its id is sent along.
Sender::ISenderIntfPrx ReceiverSecurityContext::authorize()
{
    Sender::ISenderIntfPrx sender;
    const std::string id = contextId();
    const SecurityStatus status =
        callSender([&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_Authorize(id, done); },
                   [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_Authorize(sender, call); });
    if (status != Success) {
        QX_LOG_DEBUG("ReceiverSecurityContext::authorize, NotAuthorizedException");
        throw NotAuthorizedException(status);
    }
    std::ostringstream hex;
    hex << std::hex << static_cast<int>(status);
    QX_LOG_DEBUG("ReceiverSecurityContext::authorize - SenderSecurityContext::Authorize returned: "
                 << static_cast<int>(status) << " (0x" << hex.str() << ")");
    return sender;
}

bool ReceiverSecurityContext::canUseGlobalCredentials()
{
    return hasGlobalCredentials();
}

void ReceiverSecurityContext::authenticateGlobalCredentials()
{
    std::string domain;
    std::string user;
    std::string password;
    {
        // Copied out under the lock, which is released before the remote call: that call can last
        // as long as a password dialog, and other threads must not wait for it.
        GlobalCredentials& global = globalCredentials();
        std::lock_guard<std::mutex> lock(global.mutex);
        domain = global.domain;
        user = global.user;
        password = global.password;
    }
    authenticateUserDomainPassword(domain, user, password);
}

// Replaces all the fields under one lock, so a reader never sees the user of one logon with the
// password of another.
void ReceiverSecurityContext::setGlobalCredentials(const std::string& domain, const std::string& user,
                                                   const std::string& password)
{
    GlobalCredentials& global = globalCredentials();
    std::lock_guard<std::mutex> lock(global.mutex);
    global.domain = domain;
    global.user = user;
    global.password = password;
    global.set = true;
}

void ReceiverSecurityContext::clearGlobalCredentials()
{
    GlobalCredentials& global = globalCredentials();
    std::lock_guard<std::mutex> lock(global.mutex);
    global.domain.clear();
    global.user.clear();
    global.password.clear();
    global.set = false;
}

bool ReceiverSecurityContext::hasGlobalCredentials()
{
    GlobalCredentials& global = globalCredentials();
    std::lock_guard<std::mutex> lock(global.mutex);
    return global.set;
}

// Affects contexts that already exist too, since registerReceiver and the destructor read the flag
// when they run.
void ReceiverSecurityContext::setRouterInUse()
{
    routerInUseFlag() = true;
}

bool ReceiverSecurityContext::isRouterInUse()
{
    return routerInUseFlag();
}

void ReceiverSecurityContext::resetRouterInUse()
{
    routerInUseFlag() = false;
}

// Gives "CORP\anna" for "CORP" and "anna", and plain "anna" for an empty domain. domainPart and
// userPart split it again at the first backslash.
std::string ReceiverSecurityContext::joinDomainUser(const std::string& domain, const std::string& user)
{
    return domain.empty() ? user : domain + "\\" + user;
}

std::string ReceiverSecurityContext::domainPart(const std::string& name)
{
    // A backslash never occurs inside a multi-byte UTF-8 sequence.
    const std::string::size_type slash = name.find('\\');
    // "CORP\anna" gives "CORP"; "anna" gives an empty domain.
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string ReceiverSecurityContext::userPart(const std::string& name)
{
    const std::string::size_type slash = name.find('\\');
    // "CORP\anna" gives "anna", and a name without a backslash is returned whole. Only the first
    // backslash separates: "A\B\c" gives the user "B\c" in the domain "A".
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace SecurityNS

#include "moc_ReceiverSecurityContext.cpp"
