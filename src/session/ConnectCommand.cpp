/*
 * Splits an endpoint into host and port, then uses the pair for both the authentication runner and
 * the session. Call setEndpoint() before dispatch(), or the host is empty and the port is the
 * default.
 */
#include "session/ConnectCommand.h"

#include "core/Log.h"
#include "session/AuthenticationRunner.h"
#include "session/IReceiverSession.h"

#include <utility>
#include <vector>

namespace Receiver {

ConnectCommand::ConnectCommand(IReceiverSession* session) : m_session(session)
{
    QX_LOG_DEBUG("ConnectCommand::ctor");
}

ConnectCommand::~ConnectCommand()
{
    QX_LOG_DEBUG("ConnectCommand::dtor");
}

void ConnectCommand::setEndpoint(const std::string& endpoint)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    // The <= admits a start equal to the size, as after the last colon of "pc1:"; substr() then
    // gives an empty piece, which is dropped.
    while (start <= endpoint.size()) {
        const std::string::size_type colon = endpoint.find(':', start);
        const std::string piece =
            endpoint.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    m_host = pieces.empty() ? endpoint : pieces[0];
    m_port = defaultPort;
    if (pieces.size() < 2)
        return;
    const std::string& text = pieces[1];
    unsigned long port = 0;
    // Five characters at most keep stoul() from overflowing: "99999" passes here and fails the
    // range check below, while "042966" is already refused for its length.
    bool digits = !text.empty() && text.size() <= 5;
    for (char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits)
        port = std::stoul(text);
    if (!digits || port == 0 || port > 65535) {
        QX_LOG_WARN("ConnectCommand::setEndpoint - invalid port \"" << text << "\", using " << defaultPort);
        return;
    }
    m_port = static_cast<int>(port);
}

void ConnectCommand::setAuthenticationRunner(std::shared_ptr<AuthenticationRunner> runner)
{
    m_runner = std::move(runner);
}

void ConnectCommand::dispatch()
{
    QX_LOG_DEBUG("ConnectCommand::dispatch");
    // The runner is optional; without one the session connects directly.
    if (m_runner)
        m_runner->start(m_host, m_port);
    m_session->connect(m_host, m_port);
}

} // namespace Receiver
