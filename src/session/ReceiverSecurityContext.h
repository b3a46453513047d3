#pragma once
// The receiver's side of one authentication with a Sender, and the context of
// the user/domain/password method. CreateSenderProxy runs the whole sequence
// on the calling (authentication) thread: the receiver's version, a context on
// the Sender, the call-back registration, a silent attempt and then one that
// may prompt, enableStaticPort and Authorize, which yields the Sender's main
// interface. Method-specific contexts override single steps.
//
// Failures reach the caller as AuthenticationCancelledException (a prompt was
// cancelled), NotAuthenticatedException (1: credentials refused or an own
// exception; 0: a bad context status, an Ice failure or anything else) or
// NotAuthorizedException (Authorize's status). After a failure the context is
// closed.
//
// The credential signals carry answers by reference: connect them directly.
#include "app/SenderCallCut.h"
#include "session/ISessionSecurityContext.h"
#include "session/SecurityContextRecord.h"

#include <Receiver/IReceiverIntf.h>
#include <SecurityNS/ISenderSecurityIntf.h>
#include <Sender/ISenderIntf.h>

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

namespace SecurityNS {

class ReceiverSecurityContext : public QObject, public Receiver::ISessionSecurityContext
{
    Q_OBJECT

public:
    // The version text sent to the Sender.
    static const char* const receiverVersion;

    // The proxy gets an invocation time-out of Network.Timeout.Dialog + 5000 ms;
    // a failure (a null proxy among them) is logged and leaves it null.
    ReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy);
    // Closes the context and, without a router, the connection to the Sender,
    // without waiting for the Sender's answer: the connection reads one
    // message at a time, so a call the Sender holds on it would keep the
    // answer unread, and the caller may be the GUI thread. CloseContext goes
    // out before the connection closes; the answer (or a failure) closes it
    // at once, on an Ice thread, and the close time-out bounds the close.
    ~ReceiverSecurityContext() override;

    Sender::ISenderIntfPrx CreateSenderProxy(const ::Receiver::IReceiverIntfPrx& callback);
    // The proxy through which authentication runs; null when it failed.
    const ISenderSecurityIntfPrx& getSenderSecurityProxy() const { return m_securityProxy; }

    // Credentials typed at a prompt of this context, reused by a retry once
    // enabled.
    void clearStoredCredentials() override;
    virtual void useStoredCredentials();
    void setSenderReachable(bool reachable) override;
    bool isSenderReachable() const { return m_senderReachable; }
    void closeSenderConnection() override;
    // What the context's twoway calls go out through, so that the cancel of
    // the thread that authenticates cuts a call the Sender holds, through a
    // router too; empty (the default): the calls wait as Ice lets them. Set
    // and used on that thread only.
    void setCallCut(Receiver::SenderCallCut cut) { m_cut = std::move(cut); }

    virtual void transmitReceiverVersion();
    virtual void openContext();
    virtual void closeContext();
    virtual void registerReceiver();
    virtual void authenticateFirst();
    virtual void authenticateSecond();
    virtual void enableKeloUdpTransport();
    virtual Sender::ISenderIntfPrx authorize();
    virtual bool canUseGlobalCredentials();
    virtual void authenticateGlobalCredentials();

    void authenticateUserDomainPassword(std::string domain, std::string user, std::string password);

    // Credentials from the enterprise-directory login, shared by every
    // context of the process while set.
    static void setGlobalCredentials(const std::string& domain, const std::string& user,
                                     const std::string& password);
    static void clearGlobalCredentials();
    static bool hasGlobalCredentials();
    // A router session is active: the Sender gets a proxy that reaches the
    // receiver through it, and connections are left open.
    static void setRouterInUse();
    static bool isRouterInUse();
    // Tests only: a fresh process has no router session.
    static void resetRouterInUse();

    // "domain\user", or the user alone for an empty domain.
    static std::string joinDomainUser(const std::string& domain, const std::string& user);
    // Text before the first backslash; empty without one.
    static std::string domainPart(const std::string& name);
    // Text after the first backslash; the whole name without one.
    static std::string userPart(const std::string& name);

Q_SIGNALS:
    void signalGetUsernamePassword(bool& result);
    void signalGetUsernamePassword(bool& result, std::string& username, std::string& password);
    void signalGetNewPassword(std::string hostname, bool& result, std::string& username, std::string& oldPassword,
                              std::string& newPassword);
    void signalPasswordChangeRequired();
    void signalPasswordChangeFailure();
    void signalNewPasswordTooShort();
    void signalOldPasswordInvalid();
    void signalStatusAuthenticating();
    void signalStatusAuthorizing();
    void signalStatusAuthenticated();
    void signalStatusAuthorized();

protected:
    // The context id of the open context.
    std::string contextId() const;
    void changeExpiredPassword(std::string domain, std::string user, std::string oldPassword);
    // A twoway call on the security proxy, through the cut: begin starts it
    // with the completion given, end takes its outcome.
    template <class Start, class Finish>
    auto callSender(Start begin, Finish end) -> decltype(end(Ice::AsyncResultPtr()))
    {
        return m_cut.call(m_securityProxy, begin, end);
    }

    const std::string m_hostname;
    ISenderSecurityIntfPrx m_securityProxy;
    std::unique_ptr<SecurityContextRecord> m_contextRecord;
    ::Receiver::IReceiverIntfPrx m_receiverProxy;
    bool m_storedCredentialsEnabled = false;
    std::string m_storedDomain;
    std::string m_storedUser;
    std::string m_storedPassword;

private:
    void runInnerSequence(bool& firstTried, bool& again);
    // closeContext without waiting for the answer; true when CloseContext
    // went out. With closeConnection its end closes the connection.
    bool closeContextWithoutWaiting(bool closeConnection);

    std::atomic<bool> m_senderReachable{true};
    Receiver::SenderCallCut m_cut;
};

} // namespace SecurityNS
