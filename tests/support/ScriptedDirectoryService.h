#pragma once
// A scripted enterprise directory service for tests: the directory object
// "enterpriseservice" and the sessions it hands out, served over TLS
// ("ssl -h <host> -p 42964", encoding 1.0) with a server certificate from
// TestCertificates, behind the scripted Sender's machinery: every request is
// logged (SenderCallLog) and any operation can be scripted (SenderScripts:
// a result, a delay, a user exception, a hook that throws an Ice failure).
//
// Defaults: createSession answers a new session object ("session-1",
// "session-2" ...); authenticate answers true for a set account with its
// password (any credentials when no account is set); lookupMySystems answers
// the set systems; getUserSettings answers, for each key asked, the stored
// value or else the value sent; setUserSettings stores what it gets. Every
// authenticate is recorded with its three strings.
//
// Raw mode answers an operation of the sessions with hand-made reply bytes
// (the encapsulation's contents, encoding 1.0), for forged counts.
//
// Scripts for the sessions go under the object name "session" and apply to
// every session; the call log names each session by its own identity.
//
//   QxTest::TestCertificates certificates;
//   QxTest::ScriptedDirectoryService service(certificates);
//   service.addAccount("CORP", "alice", "secret");
//   service.setSystems({"127.0.0.1:50123"});
#include "support/OperationScript.h"
#include "support/SenderCallLog.h"
#include "support/SenderScripts.h"
#include "support/TestCertificates.h"

#include <Ice/Ice.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

class ScriptedDirectoryService
{
public:
    static const std::string directoryName; // "enterpriseservice"
    // "session": the object name under which scripts apply to every session
    static const std::string sessionScripts;
    static const int defaultPort = 42964;

    enum class Certificate
    {
        Trusted, // signed by the authority the client is given
        OtherAuthority, // signed by the unrelated one
    };

    struct Authentication
    {
        std::string session;
        std::string domain;
        std::string user;
        std::string password;
    };

    // How long a fixed port that another socket holds is waited for. The
    // directory's port lies in the system's range of ephemeral ports: while
    // the suites run side by side, a connection another test process makes
    // can be given it as its local port and hold it while that test runs.
    static constexpr std::chrono::seconds defaultTakenPortWait{180};

    explicit ScriptedDirectoryService(const TestCertificates& certificates,
                                      Certificate certificate = Certificate::Trusted,
                                      const std::string& host = "127.0.0.1", int port = defaultPort,
                                      std::chrono::seconds takenPortWait = defaultTakenPortWait);
    ~ScriptedDirectoryService();

    ScriptedDirectoryService(const ScriptedDirectoryService&) = delete;
    ScriptedDirectoryService& operator=(const ScriptedDirectoryService&) = delete;

    // False when the adapter could not listen (the port taken ...); error() says why.
    bool listening() const { return static_cast<bool>(m_adapter); }
    const std::string& error() const { return m_error; }
    const Ice::CommunicatorPtr& communicator() const { return m_communicator; }
    // "ssl -h <host> -p <port>" (with port 0 given, the port the system chose)
    std::string endpoint() const;
    // "enterpriseservice:ssl -h <host> -p <port>"
    std::string directoryProxy() const;

    void addAccount(const std::string& domain, const std::string& user, const std::string& password);
    void setSystems(const std::vector<std::string>& systems);
    void setSettings(const std::map<std::string, std::string>& settings);
    std::map<std::string, std::string> storedSettings() const;
    std::vector<Authentication> authentications() const;

    // Scripts for the directory object (object directoryName) or for every
    // session (object "session").
    void script(const std::string& object, const std::string& operation, OperationScript script);
    SenderScripts& scripts() { return *m_scripts; }
    SenderCallLog& log() { return *m_log; }

    // The sessions' answer to the operation becomes these reply bytes.
    void answerRaw(const std::string& operation, const std::vector<Ice::Byte>& replyBytes);

    // Forgets every session: their proxies then answer "object does not exist".
    void dropSessions();
    // The identities of the sessions served now ("session-1" ...).
    std::vector<std::string> sessions() const;

    // Ends scripted delays and destroys the communicator; the destructor does
    // the same.
    void shutdown();

private:
    // Serves the directory object on the endpoint; error() says why not.
    void listen();
    // The adapter on the endpoint; a fixed port that another socket holds
    // is waited for, up to m_takenPortWait.
    Ice::ObjectAdapterPtr createAdapter();

    class Impl;
    std::shared_ptr<Impl> m_impl;
    std::shared_ptr<SenderScripts> m_scripts;
    std::shared_ptr<SenderCallLog> m_log;
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    std::string m_error;
    std::string m_host;
    int m_port;
    std::chrono::seconds m_takenPortWait;
};

} // namespace QxTest
