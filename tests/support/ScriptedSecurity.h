#pragma once
// The scripted Sender's security interface. Contexts are named "ctx-1",
// "ctx-2" ... . Every status-returning operation answers Success unless a
// queued status (queueStatus, taken one per call) or an operation script says
// otherwise; with an account set, AuthenticateUserDomainPassword answers
// LogonDenied for other credentials, and a reconnect cookie other than the
// set one is refused the same way. Authorize (answered asynchronously) hands
// out the Sender's main object. authenticatePam (answered asynchronously)
// runs the set conversation: it asks the receiver's call-back object
// getPamResponse over the connection it came on, and the answer arrives on
// another thread; with an account set, the answers to the hidden and the
// echoed prompts must be its password and user name, else LogonDenied.
// Everything the receiver sent is recorded.
#include "support/SenderScripts.h"

#include <Receiver/IReceiverIntf.h>
#include <SecurityNS/ISenderSecurityIntf.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

class ScriptedSecurity : public SecurityNS::ISenderSecurityIntf
{
public:
    struct Credentials
    {
        std::string context;
        std::string user;
        std::string domain;
        std::string password;
        bool operator==(const Credentials& other) const
        {
            return context == other.context && user == other.user && domain == other.domain &&
                   password == other.password;
        }
    };
    struct PasswordChange
    {
        std::string user;
        std::string domain;
        std::string oldPassword;
        std::string newPassword;
    };

    explicit ScriptedSecurity(std::shared_ptr<const SenderScripts> scripts);

    void setSender(const Sender::ISenderIntfPrx& sender);
    void setAccount(const std::string& user, const std::string& domain, const std::string& password);
    void setReconnectCookie(const std::string& cookie);
    // The messages of each PAM conversation (none: no call-back).
    void setPamConversation(const Receiver::PamMessageSeq& messages);
    // The receiver's answers, one list per conversation, in order.
    std::vector<Ice::StringSeq> pamAnswers() const;
    // The call-back object of the last registered receiver, over the
    // connection it registered on: the Sender's way to call the receiver.
    Receiver::IReceiverIntfPrx receiver() const;
    // The next calls of the operation answer these statuses, one each.
    void queueStatus(const std::string& operation, const std::vector<SecurityNS::SecurityStatus>& statuses);

    // The next AuthenticateWindowsCredentials calls answer these tokens, one
    // each (then empty tokens).
    void queueWindowsReplies(const std::vector<Ice::ByteSeq>& tokens);
    std::vector<Ice::ByteSeq> windowsTokens() const;

    std::vector<Credentials> credentials() const;
    std::vector<PasswordChange> passwordChanges() const;
    std::vector<std::string> versions() const;
    // Contexts closed, and receivers registered ("identity name" or "proxy:"
    // followed by the proxy's identity name), in order.
    std::vector<std::string> closedContexts() const;
    std::vector<std::string> registrations() const;

    std::string getId(const Ice::Current& current) override;
    SecurityNS::AuthenticationMethodSeq getSupportedAuthenticationMethods(const Ice::Current& current) override;
    void TransmitReceiverVersion(const std::string& version, const Ice::Current& current) override;
    SecurityNS::SecurityStatus OpenContext(std::string& contextId, const Ice::Current& current) override;
    SecurityNS::SecurityStatus CloseContext(const std::string& contextId, const Ice::Current& current) override;
    SecurityNS::SecurityStatus AuthenticateWindowsCredentials(const std::string& contextId,
                                                              const SecurityNS::ISecurityToken& receiverToken,
                                                              SecurityNS::ISecurityToken& senderToken,
                                                              const Ice::Current& current) override;
    SecurityNS::SecurityStatus AuthenticateUserDomainPassword(const std::string& contextId, const std::string& user,
                                                              const std::string& domain, const std::string& password,
                                                              const Ice::Current& current) override;
    SecurityNS::SecurityStatus AuthenticateUsingReconnectInfo(const std::string& contextId,
                                                              const std::string& reconnectInfo,
                                                              const Ice::Current& current) override;
    SecurityNS::SecurityStatus authenticateUserNamePassword(const std::string& contextId, const std::string& user,
                                                            const std::string& password,
                                                            const Ice::Current& current) override;
    void authenticatePam_async(const SecurityNS::AMD_ISenderSecurityIntf_authenticatePamPtr& callback,
                               const std::string& contextId, const Ice::Identity& receiverIdentity,
                               const Ice::Current& current) override;
    SecurityNS::SecurityStatus authenticateAnonymous(const std::string& contextId, const Ice::Current& current) override;
    void EnableKeloUdpTransport(const std::string& contextId, const Ice::Current& current) override;
    void Authorize_async(const SecurityNS::AMD_ISenderSecurityIntf_AuthorizePtr& callback, const std::string& contextId,
                         const Ice::Current& current) override;
    SecurityNS::SecurityStatus changePassword(const std::string& contextId, const std::string& user,
                                              const std::string& domain, const std::string& oldPassword,
                                              const std::string& newPassword, const Ice::Current& current) override;
    void enableStaticPort(const std::string& contextId, const Ice::Current& current) override;
    void registerReceiver(const std::string& contextId, const Ice::Identity& receiverIdentity,
                          const Ice::Current& current) override;
    void registerReceiverAsProxy(const std::string& contextId, const Receiver::IReceiverIntfPrx& receiver,
                                 const Ice::Current& current) override;
    SecurityNS::SecurityStatus OpenContext2(const std::string& pluginName, std::string& contextId,
                                            const Ice::Current& current) override;
    void getAvailableAuthenticatorPlugins(Ice::StringSeq& pluginNames, const Ice::Current& current) override;

private:
    class PamConversation;
    // The queued status of the operation, else Success; then the script's.
    SecurityNS::SecurityStatus status(const Ice::Current& current, SecurityNS::SecurityStatus own);
    SecurityNS::SecurityStatus queuedOr(const std::string& operation, SecurityNS::SecurityStatus own);

    const std::shared_ptr<const SenderScripts> m_scripts;
    mutable std::mutex m_mutex;
    Sender::ISenderIntfPrx m_sender;
    bool m_accountSet = false;
    std::string m_user;
    std::string m_domain;
    std::string m_password;
    std::string m_cookie;
    int m_nextContext = 1;
    std::map<std::string, std::deque<SecurityNS::SecurityStatus>> m_queued;
    std::deque<Ice::ByteSeq> m_windowsReplies;
    std::vector<Ice::ByteSeq> m_windowsTokens;
    std::vector<Credentials> m_credentials;
    std::vector<PasswordChange> m_passwordChanges;
    std::vector<std::string> m_versions;
    std::vector<std::string> m_closed;
    std::vector<std::string> m_registrations;
    Receiver::IReceiverIntfPrx m_receiver;
    Receiver::PamMessageSeq m_pamMessages;
    std::vector<Ice::StringSeq> m_pamAnswers;
};

} // namespace QxTest
