/*
 * Plays the security side of a logon: hands out context names, records what the receiver sends and
 * decides a status for each step. A status-returning operation works out its own status first,
 * then passes it to status(), where a queued status replaces it and a script has the last word.
 * One mutex guards the mutable state; it is not recursive and status() takes it, so operations
 * leave their locked block before calling status(). Setters and queues prepare answers beforehand,
 * and getters return copies, so a test can read while calls arrive.
 */
#include "support/ScriptedSecurity.h"

#include <utility>

namespace QxTest {

using SecurityNS::SecurityStatus;

// One PAM conversation: the receiver's answers complete the pending
// authenticatePam on the thread they arrive on.
class ScriptedSecurity::PamConversation : public IceUtil::Shared
{
public:
    PamConversation(ScriptedSecurity* security, SecurityNS::AMD_ISenderSecurityIntf_authenticatePamPtr callback,
                    Ice::Current current)
        : m_security(security), m_callback(std::move(callback)), m_current(std::move(current))
    {
    }
    // Records the answers, checks them against the account and only then completes the pending
    // call. The messages are read from the servant again here, so the conversation must not be
    // changed while one is running.
    void answered(const Ice::StringSeq& answers)
    {
        SecurityStatus own = SecurityNS::Success;
        {
            std::lock_guard<std::mutex> lock(m_security->m_mutex);
            m_security->m_pamAnswers.push_back(answers);
            if (m_security->m_accountSet) {
                const Receiver::PamMessageSeq& messages = m_security->m_pamMessages;
                // The size test comes first so that answers[i] stays in range. With an echoed and
                // then a hidden prompt and the account "ann" with password "pw", the answers
                // "ann", "pw" give Success, while "ann" alone or "pw", "ann" give LogonDenied. A
                // message of another style needs an answer entry, but its text is not compared.
                bool valid = answers.size() == messages.size();
                for (size_t i = 0; valid && i < messages.size(); ++i) {
                    if (messages[i].style == Receiver::PromptEchoOff)
                        valid = answers[i] == m_security->m_password;
                    else if (messages[i].style == Receiver::PromptEchoOn)
                        valid = answers[i] == m_security->m_user;
                }
                own = valid ? SecurityNS::Success : SecurityNS::LogonDenied;
            }
        }
        m_callback->ice_response(m_security->status(m_current, own));
    }
    // The exception goes to the original caller as it is; no answers are recorded and a queued
    // status stays for the next call.
    void failed(const Ice::Exception& e) { m_callback->ice_exception(e); }

private:
    // The handle keeps the servant alive until the receiver's reply comes in.
    const IceUtil::Handle<ScriptedSecurity> m_security;
    const SecurityNS::AMD_ISenderSecurityIntf_authenticatePamPtr m_callback;
    const Ice::Current m_current;
};

ScriptedSecurity::ScriptedSecurity(std::shared_ptr<const SenderScripts> scripts) : m_scripts(std::move(scripts)) {}

void ScriptedSecurity::setSender(const Sender::ISenderIntfPrx& sender)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sender = sender;
}

void ScriptedSecurity::setAccount(const std::string& user, const std::string& domain, const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A separate flag, so that even an account of empty strings is checked. Once set it stays set;
    // a later call replaces the account.
    m_accountSet = true;
    m_user = user;
    m_domain = domain;
    m_password = password;
}

void ScriptedSecurity::setReconnectCookie(const std::string& cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookie = cookie;
}

void ScriptedSecurity::setPamConversation(const Receiver::PamMessageSeq& messages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pamMessages = messages;
}

std::vector<Ice::StringSeq> ScriptedSecurity::pamAnswers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pamAnswers;
}

Receiver::IReceiverIntfPrx ScriptedSecurity::receiver() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receiver;
}

void ScriptedSecurity::queueStatus(const std::string& operation, const std::vector<SecurityStatus>& statuses)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key must equal current.operation, the Slice name: "authenticatePam", not
    // "authenticatePam_async". Repeated calls append: queuing A and then B, C answers A, B, C.
    auto& queue = m_queued[operation];
    queue.insert(queue.end(), statuses.begin(), statuses.end());
}

void ScriptedSecurity::queueWindowsReplies(const std::vector<Ice::ByteSeq>& tokens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windowsReplies.insert(m_windowsReplies.end(), tokens.begin(), tokens.end());
}

std::vector<Ice::ByteSeq> ScriptedSecurity::windowsTokens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_windowsTokens;
}

std::vector<ScriptedSecurity::Credentials> ScriptedSecurity::credentials() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_credentials;
}

std::vector<ScriptedSecurity::PasswordChange> ScriptedSecurity::passwordChanges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_passwordChanges;
}

std::vector<std::string> ScriptedSecurity::versions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_versions;
}

std::vector<std::string> ScriptedSecurity::closedContexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

std::vector<std::string> ScriptedSecurity::registrations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registrations;
}

// Takes the front status from the operation's queue, or returns own if there is none; an emptied
// queue behaves like one never filled.
SecurityStatus ScriptedSecurity::queuedOr(const std::string& operation, SecurityStatus own)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_queued.find(operation);
    if (found == m_queued.end() || found->second.empty())
        return own;
    const SecurityStatus next = found->second.front();
    found->second.pop_front();
    return next;
}

SecurityStatus ScriptedSecurity::status(const Ice::Current& current, SecurityStatus own)
{
    // The queued status is taken before the script is asked, so a call uses one up even when the
    // script overrides it.
    return m_scripts->answer(current, queuedOr(current.operation, own));
}

std::string ScriptedSecurity::getId(const Ice::Current& current)
{
    return m_scripts->answer(current, std::string("ScriptedSender"));
}

SecurityNS::AuthenticationMethodSeq ScriptedSecurity::getSupportedAuthenticationMethods(const Ice::Current& current)
{
    return m_scripts->answer(current, SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword});
}

void ScriptedSecurity::TransmitReceiverVersion(const std::string& version, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versions.push_back(version);
}

SecurityStatus ScriptedSecurity::OpenContext(std::string& contextId, const Ice::Current& current)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The counter is shared with OpenContext2, so names stay unique: if OpenContext gives
        // ctx-1, a following OpenContext2 gives ctx-2. A name is used up even if the status is a
        // failure.
        contextId = "ctx-" + std::to_string(m_nextContext++);
    }
    return status(current, SecurityNS::Success);
}

SecurityStatus ScriptedSecurity::CloseContext(const std::string& contextId, const Ice::Current& current)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed.push_back(contextId);
    }
    return status(current, SecurityNS::Success);
}

SecurityStatus ScriptedSecurity::AuthenticateWindowsCredentials(const std::string&,
                                                                const SecurityNS::ISecurityToken& receiverToken,
                                                                SecurityNS::ISecurityToken& senderToken,
                                                                const Ice::Current& current)
{
    senderToken.data.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windowsTokens.push_back(receiverToken.data);
        // Replies are taken in call order whatever status follows: with one queued, the first call
        // gets it and the second an empty token.
        if (!m_windowsReplies.empty()) {
            senderToken.data = m_windowsReplies.front();
            m_windowsReplies.pop_front();
        }
    }
    return status(current, SecurityNS::Success);
}

SecurityStatus ScriptedSecurity::AuthenticateUserDomainPassword(const std::string& contextId, const std::string& user,
                                                                const std::string& domain, const std::string& password,
                                                                const Ice::Current& current)
{
    SecurityStatus own = SecurityNS::Success;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_credentials.push_back(Credentials{contextId, user, domain, password});
        // The attempt is already recorded, even if it is denied here. All three parts must match
        // exactly, including case; without an account, own stays Success for any credentials.
        if (m_accountSet && (user != m_user || domain != m_domain || password != m_password))
            own = SecurityNS::LogonDenied;
    }
    return status(current, own);
}

SecurityStatus ScriptedSecurity::AuthenticateUsingReconnectInfo(const std::string&, const std::string& reconnectInfo,
                                                                const Ice::Current& current)
{
    SecurityStatus own = SecurityNS::Success;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The empty test matters while no cookie is set: m_cookie is then empty too, and an empty
        // reconnectInfo would otherwise match it.
        if (reconnectInfo.empty() || reconnectInfo != m_cookie)
            own = SecurityNS::LogonDenied;
    }
    return status(current, own);
}

SecurityStatus ScriptedSecurity::authenticateUserNamePassword(const std::string& contextId, const std::string& user,
                                                              const std::string& password, const Ice::Current& current)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded with an empty domain so it fits the same list; the account is not compared
        // here.
        m_credentials.push_back(Credentials{contextId, user, std::string(), password});
    }
    return status(current, SecurityNS::Success);
}

void ScriptedSecurity::authenticatePam_async(const SecurityNS::AMD_ISenderSecurityIntf_authenticatePamPtr& callback,
                                             const std::string&, const Ice::Identity& receiverIdentity,
                                             const Ice::Current& current)
{
    Receiver::PamMessageSeq messages;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages = m_pamMessages;
    }
    // With no messages there is nothing to ask, and with no connection no way to ask it, so the
    // call is answered at once and no answers are recorded.
    if (messages.empty() || !current.con) {
        callback->ice_response(status(current, SecurityNS::Success));
        return;
    }
    IceUtil::Handle<PamConversation> conversation = new PamConversation(this, callback, current);
    Receiver::IReceiverIntfPrx receiver =
        Receiver::IReceiverIntfPrx::uncheckedCast(current.con->createProxy(receiverIdentity));
    // Returns without waiting for the receiver; the callback object holds the conversation, which
    // completes the call later. The messages were copied, so no lock is held during the send.
    receiver->begin_getPamResponse(messages, Receiver::newCallback_IReceiverIntf_getPamResponse(
                                                 conversation, &PamConversation::answered, &PamConversation::failed));
}

SecurityStatus ScriptedSecurity::authenticateAnonymous(const std::string&, const Ice::Current& current)
{
    return status(current, SecurityNS::Success);
}

void ScriptedSecurity::EnableKeloUdpTransport(const std::string&, const Ice::Current&) {}

void ScriptedSecurity::Authorize_async(const SecurityNS::AMD_ISenderSecurityIntf_AuthorizePtr& callback,
                                       const std::string&, const Ice::Current& current)
{
    Sender::ISenderIntfPrx sender;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sender = m_sender;
    }
    // The proxy goes out whatever the status is, and is null until setSender has supplied one.
    callback->ice_response(status(current, SecurityNS::Success), sender);
}

SecurityStatus ScriptedSecurity::changePassword(const std::string&, const std::string& user, const std::string& domain,
                                                const std::string& oldPassword, const std::string& newPassword,
                                                const Ice::Current& current)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only recorded: the account is left alone, so later logons are still compared with the
        // password given to setAccount.
        m_passwordChanges.push_back(PasswordChange{user, domain, oldPassword, newPassword});
    }
    return status(current, SecurityNS::Success);
}

void ScriptedSecurity::enableStaticPort(const std::string&, const Ice::Current&) {}

void ScriptedSecurity::registerReceiver(const std::string&, const Ice::Identity& receiverIdentity,
                                        const Ice::Current& current)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The name is recorded even without a connection; m_receiver then keeps its earlier value.
    m_registrations.push_back(receiverIdentity.name);
    if (current.con)
        m_receiver = Receiver::IReceiverIntfPrx::uncheckedCast(current.con->createProxy(receiverIdentity));
}

void ScriptedSecurity::registerReceiverAsProxy(const std::string&, const Receiver::IReceiverIntfPrx& receiver,
                                               const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null proxy is recorded as "proxy:" with no name and leaves m_receiver unchanged.
    m_registrations.push_back("proxy:" + (receiver ? receiver->ice_getIdentity().name : std::string()));
    // Behind a router the proxy given is the way back: it names the router.
    if (receiver)
        m_receiver = receiver;
}

// The plugin name is neither checked nor recorded; numbering continues from OpenContext's counter.
SecurityStatus ScriptedSecurity::OpenContext2(const std::string&, std::string& contextId, const Ice::Current& current)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        contextId = "ctx-" + std::to_string(m_nextContext++);
    }
    return status(current, SecurityNS::Success);
}

void ScriptedSecurity::getAvailableAuthenticatorPlugins(Ice::StringSeq& pluginNames, const Ice::Current& current)
{
    // Unscripted, the list is empty; queued statuses play no part, as this operation returns none.
    pluginNames = m_scripts->answer(current, Ice::StringSeq());
}

} // namespace QxTest
