#pragma once
// Ice fixtures for the facade and proxy-builder tests: SSL communicator
// properties (anonymous Diffie-Hellman, as the receiver and the Sender speak),
// a Sender security interface on its own SSL communicator on 127.0.0.1, a
// socket that refuses connections and one that never completes a handshake,
// and a connection double that hands out given connection information.
#include "support/IceTestSupport.h"

#include <Ice/Ice.h>
#include <SecurityNS/ISenderSecurityIntf.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace QxAppTest {

// SSL without certificates, no retries. A connection attempt (the TCP
// connect and the SSL handshake) gives up only after 60 s, a hang guard:
// under load and ThreadSanitizer a handshake between two communicators of
// the same process can take seconds, and a test that reaches a real peer
// must not see that as a connect time-out.
inline QxTest::IceProperties sslProperties()
{
    return {{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
            {"IceSSL.VerifyPeer", "0"},
            {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
            {"Ice.RetryIntervals", "-1"},
            {"Ice.Override.ConnectTimeout", "60000"}};
}

// The same, with connection attempts that give up after 500 ms: only for a
// communicator whose every peer is a listener that never completes a
// handshake (LoopbackSocket(true)), where the time-out is the outcome the
// test waits for and no real peer is reached.
inline QxTest::IceProperties sslPropertiesForSilentPeers()
{
    QxTest::IceProperties properties = sslProperties();
    properties["Ice.Override.ConnectTimeout"] = "500";
    return properties;
}

// SSL as above with the program's Ice thread pools: four threads each,
// serialized per connection, so a call the Sender holds in the receiver
// does not keep the receiver from reading the answers to its own calls.
inline QxTest::IceProperties sslPropertiesWithProgramPools()
{
    QxTest::IceProperties properties = sslProperties();
    for (const char* pool : {"Ice.ThreadPool.Client", "Ice.ThreadPool.Server"}) {
        properties[std::string(pool) + ".Size"] = "4";
        properties[std::string(pool) + ".SizeMax"] = "4";
        properties[std::string(pool) + ".Serialize"] = "1";
    }
    return properties;
}

// The Sender's security interface, answering what the test sets before serving.
class FakeSenderSecurity : public SecurityNS::ISenderSecurityIntf
{
public:
    std::string id = "sender-id";
    bool idMissing = false;
    Ice::StringSeq plugins;
    bool pluginsMissing = false;
    bool dropConnectionOnPluginQuery = false;
    SecurityNS::AuthenticationMethodSeq methods{SecurityNS::Pam, SecurityNS::Anonymous};
    bool methodsMissing = false;
    std::atomic<int> pluginQueries{0};

    std::string getId(const Ice::Current&) override
    {
        if (idMissing)
            throw Ice::OperationNotExistException(__FILE__, __LINE__);
        return id;
    }
    SecurityNS::AuthenticationMethodSeq getSupportedAuthenticationMethods(const Ice::Current&) override
    {
        if (methodsMissing)
            throw Ice::OperationNotExistException(__FILE__, __LINE__);
        return methods;
    }
    void getAvailableAuthenticatorPlugins(Ice::StringSeq& names, const Ice::Current& current) override
    {
        ++pluginQueries;
        if (pluginsMissing)
            throw Ice::OperationNotExistException(__FILE__, __LINE__);
        if (dropConnectionOnPluginQuery)
            current.con->close(Ice::ConnectionCloseForcefully);
        names = plugins;
    }

    void TransmitReceiverVersion(const std::string&, const Ice::Current&) override {}
    SecurityNS::SecurityStatus OpenContext(std::string&, const Ice::Current&) override { return unused(); }
    SecurityNS::SecurityStatus CloseContext(const std::string&, const Ice::Current&) override
    {
        return unused();
    }
    SecurityNS::SecurityStatus AuthenticateWindowsCredentials(const std::string&,
                                                              const SecurityNS::ISecurityToken&,
                                                              SecurityNS::ISecurityToken&,
                                                              const Ice::Current&) override
    {
        return unused();
    }
    SecurityNS::SecurityStatus AuthenticateUserDomainPassword(const std::string&, const std::string&,
                                                              const std::string&, const std::string&,
                                                              const Ice::Current&) override
    {
        return unused();
    }
    SecurityNS::SecurityStatus AuthenticateUsingReconnectInfo(const std::string&, const std::string&,
                                                              const Ice::Current&) override
    {
        return unused();
    }
    SecurityNS::SecurityStatus authenticateUserNamePassword(const std::string&, const std::string&,
                                                            const std::string&, const Ice::Current&) override
    {
        return unused();
    }
    void authenticatePam_async(const SecurityNS::AMD_ISenderSecurityIntf_authenticatePamPtr& cb,
                               const std::string&, const Ice::Identity&, const Ice::Current&) override
    {
        cb->ice_response(unused());
    }
    SecurityNS::SecurityStatus authenticateAnonymous(const std::string&, const Ice::Current&) override
    {
        return unused();
    }
    void EnableKeloUdpTransport(const std::string&, const Ice::Current&) override {}
    void Authorize_async(const SecurityNS::AMD_ISenderSecurityIntf_AuthorizePtr& cb, const std::string&,
                         const Ice::Current&) override
    {
        cb->ice_response(unused(), nullptr);
    }
    SecurityNS::SecurityStatus changePassword(const std::string&, const std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              const Ice::Current&) override
    {
        return unused();
    }
    void enableStaticPort(const std::string&, const Ice::Current&) override {}
    void registerReceiver(const std::string&, const Ice::Identity&, const Ice::Current&) override {}
    void registerReceiverAsProxy(const std::string&, const Receiver::IReceiverIntfPrx&,
                                 const Ice::Current&) override
    {
    }
    SecurityNS::SecurityStatus OpenContext2(const std::string&, std::string&, const Ice::Current&) override
    {
        return unused();
    }

private:
    static SecurityNS::SecurityStatus unused() { return SecurityNS::StatusFailure16; }
};

// A Sender-side SSL communicator on 127.0.0.1 that serves objects by name
// ("SenderImpl" is the name the receiver calls).
class SslSender
{
public:
    explicit SslSender(const Ice::ObjectPtr& servant = nullptr)
    {
        m_communicator = QxTest::makeIceCommunicator(sslProperties());
        m_adapter = m_communicator->createObjectAdapterWithEndpoints("SslSender", "ssl -h 127.0.0.1 -p 0");
        for (const Ice::EndpointPtr& endpoint : m_adapter->getEndpoints()) {
            Ice::EndpointInfoPtr info = endpoint->getInfo();
            for (; info; info = info->underlying) {
                if (auto ip = Ice::IPEndpointInfoPtr::dynamicCast(info))
                    m_port = ip->port;
            }
        }
        if (servant)
            serve("SenderImpl", servant);
        m_adapter->activate();
    }
    ~SslSender()
    {
        try {
            m_communicator->destroy();
        } catch (...) {
        }
    }
    SslSender(const SslSender&) = delete;
    SslSender& operator=(const SslSender&) = delete;

    void serve(const std::string& name, const Ice::ObjectPtr& servant)
    {
        m_adapter->add(servant, Ice::stringToIdentity(name));
    }
    unsigned int port() const { return static_cast<unsigned int>(m_port); }
    const Ice::CommunicatorPtr& communicator() const { return m_communicator; }

private:
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    int m_port = 0;
};

// A TCP socket on 127.0.0.1 with a port of its own: bound only, it refuses
// connections; listening, the kernel accepts them but nobody ever answers,
// so no handshake completes.
class LoopbackSocket
{
public:
    explicit LoopbackSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            (listening && ::listen(m_fd, 64) != 0)) {
            if (m_fd >= 0)
                ::close(m_fd);
            throw std::runtime_error("LoopbackSocket: no socket");
        }
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    unsigned int port() const { return m_port; }
    // Whether a connection waits to be accepted (listening), waiting up to
    // the time given for one.
    bool waitForPendingConnection(int milliseconds) const
    {
        pollfd entry{m_fd, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) == 1;
    }

private:
    int m_fd = -1;
    unsigned int m_port = 0;
};

// A connection that only answers getInfo, with the information given.
class FakeConnection : public Ice::Connection
{
public:
    explicit FakeConnection(const Ice::ConnectionInfoPtr& info) : m_info(info) {}

    // IP connection information with the given local address.
    static Ice::ConnectionPtr withLocalAddress(const std::string& localAddress)
    {
        Ice::IPConnectionInfoPtr info = new Ice::IPConnectionInfo();
        info->localAddress = localAddress;
        info->localPort = 4711;
        info->remoteAddress = "192.0.2.1";
        info->remotePort = 42966;
        return new FakeConnection(info);
    }
    // Information of a transport without IP addresses.
    static Ice::ConnectionPtr withoutIpInfo() { return new FakeConnection(new Ice::ConnectionInfo()); }

    Ice::ConnectionInfoPtr getInfo() const override { return m_info; }

    void close(Ice::ConnectionClose) ICE_NOEXCEPT override {}
    Ice::ObjectPrx createProxy(const Ice::Identity&) const override { return nullptr; }
    void setAdapter(const Ice::ObjectAdapterPtr&) override {}
    Ice::ObjectAdapterPtr getAdapter() const ICE_NOEXCEPT override { return nullptr; }
    Ice::EndpointPtr getEndpoint() const ICE_NOEXCEPT override { return nullptr; }
    void flushBatchRequests(Ice::CompressBatch) override {}
    Ice::AsyncResultPtr begin_flushBatchRequests(Ice::CompressBatch) override { return nullptr; }
    Ice::AsyncResultPtr begin_flushBatchRequests(Ice::CompressBatch, const Ice::CallbackPtr&,
                                                 const Ice::LocalObjectPtr&) override
    {
        return nullptr;
    }
    Ice::AsyncResultPtr begin_flushBatchRequests(Ice::CompressBatch,
                                                 const Ice::Callback_Connection_flushBatchRequestsPtr&,
                                                 const Ice::LocalObjectPtr&) override
    {
        return nullptr;
    }
    void end_flushBatchRequests(const Ice::AsyncResultPtr&) override {}
    void setCloseCallback(const Ice::CloseCallbackPtr&) override {}
    void setHeartbeatCallback(const Ice::HeartbeatCallbackPtr&) override {}
    void heartbeat() override {}
    Ice::AsyncResultPtr begin_heartbeat() override { return nullptr; }
    Ice::AsyncResultPtr begin_heartbeat(const Ice::CallbackPtr&, const Ice::LocalObjectPtr&) override
    {
        return nullptr;
    }
    Ice::AsyncResultPtr begin_heartbeat(const Ice::Callback_Connection_heartbeatPtr&,
                                        const Ice::LocalObjectPtr&) override
    {
        return nullptr;
    }
    void end_heartbeat(const Ice::AsyncResultPtr&) override {}
    void setACM(const IceUtil::Optional<Ice::Int>&, const IceUtil::Optional<Ice::ACMClose>&,
                const IceUtil::Optional<Ice::ACMHeartbeat>&) override
    {
    }
    Ice::ACM getACM() ICE_NOEXCEPT override { return Ice::ACM(); }
    std::string type() const ICE_NOEXCEPT override { return "fake"; }
    Ice::Int timeout() const ICE_NOEXCEPT override { return -1; }
    std::string toString() const ICE_NOEXCEPT override { return "fake connection"; }
    void setBufferSize(Ice::Int, Ice::Int) override {}
    void throwException() const override {}

private:
    Ice::ConnectionInfoPtr m_info;
};

} // namespace QxAppTest
