#pragma once
// Connects a session to a Sender endpoint "host[:port]": starts the
// authentication, then asks the session to connect (which it ignores while
// connected or connecting).
#include "session/ICommand.h"

#include <memory>
#include <string>

namespace Receiver {

class AuthenticationRunner;
class IReceiverSession;

class ConnectCommand : public ICommand
{
public:
    static constexpr int defaultPort = 42966;

    explicit ConnectCommand(IReceiverSession* session);
    ~ConnectCommand() override;

    void dispatch() override;
    // Pieces between ":" (empty ones dropped): the host, then the port; a port
    // that is not a number from 1 to 65535 gives the default port.
    void setEndpoint(const std::string& endpoint);
    void setAuthenticationRunner(std::shared_ptr<AuthenticationRunner> runner);

    const std::string& getHost() const { return m_host; }
    int getPort() const { return m_port; }

private:
    std::shared_ptr<AuthenticationRunner> m_runner;
    IReceiverSession* m_session;
    std::string m_host;
    int m_port = defaultPort;
};

} // namespace Receiver
