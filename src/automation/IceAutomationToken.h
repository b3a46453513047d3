#pragma once
// The secret that every request to the Ice automation server must carry in
// its context under "QxreceiverAutomation.Token": 32 random bytes written as
// 64 lower-case hex digits. The server draws it once when it starts and
// hands it to its client only through the endpoints file (mode 0600).
//
//   auto token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
//   if (!token->admits(current)) throw Ice::ObjectNotExistException(...);
//
// The value never goes to the log. A refused request is logged once per
// connection (WARN), without the value that was sent. An admitted request
// exempts its connection from the server's idle close and has heartbeats
// sent over it (see IceAutomationControls::makeProperties): only the client
// ends it.
#include <Ice/Connection.h>
#include <Ice/Current.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace KvrQxreceiver {

class IceAutomationToken : public std::enable_shared_from_this<IceAutomationToken>
{
public:
    // The context key of the token.
    static const char* const kContextKey; // "QxreceiverAutomation.Token"

    // Draws a fresh token (getrandom); throws std::runtime_error when the
    // system gives no random bytes.
    IceAutomationToken();
    // A given value (tests).
    explicit IceAutomationToken(const std::string& value);
    ~IceAutomationToken();

    IceAutomationToken(const IceAutomationToken&) = delete;
    IceAutomationToken& operator=(const IceAutomationToken&) = delete;

    const std::string& value() const { return m_value; }

    // Whether the request's context carries the token (compared in constant
    // time). A refusal writes one WARN line for the request's connection.
    bool admits(const Ice::Current& current);

    // Equal texts, in time that depends only on their lengths.
    static bool equalInConstantTime(const std::string& left, const std::string& right);

private:
    void warnOnce(const Ice::ConnectionPtr& connection);
    static void keepOpen(const Ice::ConnectionPtr& connection);
    void forget(const Ice::Connection* connection);

    const std::string m_value;
    std::mutex m_mutex;
    // The connections already warned about, until they close.
    std::set<const Ice::Connection*> m_warned;
};

} // namespace KvrQxreceiver
