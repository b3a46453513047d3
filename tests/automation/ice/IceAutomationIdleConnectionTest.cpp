// Connections to the automation server that never send a request with the
// token are closed once idle or when their handshake takes too long, so that
// local programs cannot hold the process's descriptors; a client's
// connection, once it has sent one, stays.
#include "IceAutomationFixture.h"

#include <Ice/Connection.h>
#include <Ice/Endpoint.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace QxAutomationTest {
namespace {

class IceAutomationIdleConnectionTest : public IceAutomationFixture
{
};

// Records the close of a client-side connection.
class ClosedGate : public Ice::CloseCallback
{
public:
    void closed(const Ice::ConnectionPtr&) override { gate.open(); }
    QxTest::Gate gate;
};
typedef IceUtil::Handle<ClosedGate> ClosedGatePtr;

// A loopback TCP connection to the server that never starts its handshake.
class MuteSocket
{
public:
    explicit MuteSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        m_connected =
            m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~MuteSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MuteSocket(const MuteSocket&) = delete;
    MuteSocket& operator=(const MuteSocket&) = delete;

    bool connected() const { return m_connected; }
    // Whether the server closes the connection before the deadline.
    bool closedBy(std::chrono::steady_clock::time_point deadline) const
    {
        if (!m_connected)
            return false;
        for (;;) {
            const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count();
            pollfd entry{m_fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max(0LL, left)));
            if (ready > 0) {
                char byte;
                const ssize_t got = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                    return true;
            } else if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (left <= 0)
                return false;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The server's port, from its proxy string.
int serverPort(const Ice::CommunicatorPtr& communicator, const std::string& proxy)
{
    for (const Ice::EndpointPtr& endpoint : communicator->stringToProxy(proxy)->ice_getEndpoints()) {
        for (Ice::EndpointInfoPtr info = endpoint->getInfo(); info; info = info->underlying) {
            if (const Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(info))
                return ip->port;
        }
    }
    return 0;
}

// Any local program can connect; what never carries a request with the
// token is closed once nothing came over it for 10 s, or once it has not
// finished its handshake within 10 s, while a client's connection stays. The
// silent and refused connections come from a client that never closes a
// connection itself, so only the server can have closed them. The client's
// own connection comes from a client that closes a connection idle for 12 s;
// the server's heartbeats keep it busy. Each close is looked for within four
// times the 10 s from the connection's opening.
TEST_F(IceAutomationIdleConnectionTest, AConnectionThatSendsNothingValidIsClosedWhileAClientsStays)
{
    const std::chrono::seconds closeLimit(40);
    const auto left = [closeLimit](std::chrono::steady_clock::time_point opened) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(opened + closeLimit -
                                                                     std::chrono::steady_clock::now());
    };
    enable();
    QxTest::IceProperties patient = clientProperties();
    patient["Ice.ACM.Client.Close"] = "0";
    const Ice::CommunicatorPtr stranger = QxTest::makeIceCommunicator(patient);
    QxTest::IceProperties idleClosing = clientProperties();
    idleClosing["Ice.ACM.Client.Timeout"] = "12";
    const Ice::CommunicatorPtr owner = QxTest::makeIceCommunicator(idleClosing);
    const auto appOf = [this](const Ice::CommunicatorPtr& communicator, bool withToken) {
        Ice::ObjectPrx proxy = communicator->stringToProxy(server->getProxyString());
        if (withToken)
            proxy = proxy->ice_context(tokenContext(token->value()));
        return KvrQxreceiver::IIceAppPrx::uncheckedCast(proxy);
    };

    // The client's connection carries one request with the token first.
    const Ice::ConnectionPtr kept = appOf(owner, true)->ice_getConnection();
    const KvrQxreceiver::IIceAppPrx client =
        KvrQxreceiver::IIceAppPrx::uncheckedCast(appOf(owner, true)->ice_fixed(kept));
    bool installed = true;
    client->IsEventHandlerInstalled(installed);
    // Then a connection that never sends a request, one whose requests lack
    // the token, and one that never starts its handshake.
    const auto opened = std::chrono::steady_clock::now();
    const Ice::ConnectionPtr silent = appOf(stranger, false)->ice_connectionId("silent")->ice_getConnection();
    const Ice::ConnectionPtr refused =
        appOf(stranger, false)->ice_connectionId("refused")->ice_getConnection();
    EXPECT_THROW(
        KvrQxreceiver::IIceAppPrx::uncheckedCast(appOf(stranger, false)->ice_fixed(refused))->Start(),
        Ice::ObjectNotExistException);
    const MuteSocket mute(serverPort(stranger, server->getProxyString()));
    EXPECT_TRUE(mute.connected());
    ClosedGatePtr silentClosed = new ClosedGate;
    ClosedGatePtr refusedClosed = new ClosedGate;
    silent->setCloseCallback(silentClosed);
    refused->setCloseCallback(refusedClosed);
    EXPECT_TRUE(silentClosed->gate.wait(left(opened))) << "the silent connection stays open";
    EXPECT_TRUE(refusedClosed->gate.wait(left(opened))) << "the refused connection stays open";
    EXPECT_TRUE(mute.closedBy(opened + closeLimit)) << "the connection without a handshake stays open";

    // One more silent connection closed: the client's connection has now
    // been idle for longer than its own idle time-out.
    const auto laterOpened = std::chrono::steady_clock::now();
    const Ice::ConnectionPtr later = appOf(stranger, false)->ice_connectionId("later")->ice_getConnection();
    ClosedGatePtr laterClosed = new ClosedGate;
    later->setCloseCallback(laterClosed);
    EXPECT_TRUE(laterClosed->gate.wait(left(laterOpened))) << "the later silent connection stays open";
    // A fixed proxy never opens another connection.
    EXPECT_NO_THROW(client->IsEventHandlerInstalled(installed));

    owner->destroy();
    stranger->destroy();
}

} // namespace
} // namespace QxAutomationTest
