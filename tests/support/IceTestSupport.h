#pragma once
// Two-communicator fixture for tests that must really marshal: a server
// communicator with one adapter on the loopback interface, and a client
// communicator that makes the proxies. Both speak encoding 1.0.
#include <Ice/Ice.h>

#include <map>
#include <string>

namespace QxTest {

using IceProperties = std::map<std::string, std::string>;

// A communicator with Ice.Default.EncodingVersion=1.0, Ice.Default.Host=127.0.0.1
// and a 60 s Ice.Default.InvocationTimeout; the given properties may override
// everything but the encoding. The observer, when given, is installed as the
// communicator's.
Ice::CommunicatorPtr makeIceCommunicator(const IceProperties& properties = {},
                                         const Ice::Instrumentation::CommunicatorObserverPtr& observer = nullptr);

class IceTestPair
{
public:
    explicit IceTestPair(const IceProperties& serverProperties = {},
                         const IceProperties& clientProperties = {});
    ~IceTestPair();

    IceTestPair(const IceTestPair&) = delete;
    IceTestPair& operator=(const IceTestPair&) = delete;

    const Ice::CommunicatorPtr& server() const { return m_server; }
    const Ice::CommunicatorPtr& client() const { return m_client; }
    // The active server adapter, listening on "tcp -h 127.0.0.1 -p 0".
    const Ice::ObjectAdapterPtr& adapter() const { return m_adapter; }

    // Registers the servant with the server adapter (a fresh UUID when the name
    // is empty) and returns the client communicator's proxy to it.
    Ice::ObjectPrx add(const Ice::ObjectPtr& servant, const std::string& name = std::string(),
                       const std::string& facet = std::string());

    template <class Prx> Prx addAs(const Ice::ObjectPtr& servant, const std::string& name = std::string())
    {
        return Prx::uncheckedCast(add(servant, name));
    }

    // The same object as seen by the client communicator.
    Ice::ObjectPrx toClient(const Ice::ObjectPrx& serverProxy) const;

    // An active adapter without endpoints on the client communicator, made on
    // first use: attach it to a connection to take calls back over it.
    const Ice::ObjectAdapterPtr& clientAdapter();

    // Destroys both communicators; called by the destructor as well.
    void destroy();

private:
    Ice::CommunicatorPtr m_server;
    Ice::CommunicatorPtr m_client;
    Ice::ObjectAdapterPtr m_adapter;
    Ice::ObjectAdapterPtr m_clientAdapter;
};

} // namespace QxTest
