/*
 * Builds Ice communicators with fixed loopback and encoding settings and pairs two of them, so
 * that a call from client to server crosses a real connection. Servants go into the server's
 * adapter, and their proxies are carried over to the client as strings. The failed constructor and
 * the destructor share destroy(), which copes with a half-built pair.
 */
#include "support/IceTestSupport.h"

#include <iostream>

namespace QxTest {

Ice::CommunicatorPtr makeIceCommunicator(const IceProperties& properties,
                                         const Ice::Instrumentation::CommunicatorObserverPtr& observer)
{
    Ice::InitializationData initData;
    initData.observer = observer;
    initData.properties = Ice::createProperties();
    initData.properties->setProperty("Ice.Default.Host", "127.0.0.1");
    // A peer that never answers fails the test instead of hanging it.
    initData.properties->setProperty("Ice.Default.InvocationTimeout", "60000");
    // setProperty replaces an earlier value, so the order decides who wins: the caller over the
    // defaults above, the encoding below over the caller.
    for (const auto& property : properties) {
        initData.properties->setProperty(property.first, property.second);
    }
    initData.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    return Ice::initialize(initData);
}

IceTestPair::IceTestPair(const IceProperties& serverProperties, const IceProperties& clientProperties)
{
    try {
        m_server = makeIceCommunicator(serverProperties);
        m_client = makeIceCommunicator(clientProperties);
        m_adapter = m_server->createObjectAdapterWithEndpoints("QxTestServer", "tcp -h 127.0.0.1 -p 0");
        m_adapter->activate();
    } catch (...) {
        // The destructor does not run when the constructor throws, so a communicator already made
        // must be destroyed here.
        destroy();
        throw;
    }
}

IceTestPair::~IceTestPair()
{
    destroy();
}

Ice::ObjectPrx IceTestPair::add(const Ice::ObjectPtr& servant, const std::string& name,
                                const std::string& facet)
{
    Ice::Identity identity;
    identity.name = name.empty() ? IceUtil::generateUUID() : name;
    return toClient(m_adapter->addFacet(servant, identity, facet));
}

Ice::ObjectPrx IceTestPair::toClient(const Ice::ObjectPrx& serverProxy) const
{
    // A proxy belongs to the communicator that made it; its string form lets the client make one
    // of its own.
    return m_client->stringToProxy(m_server->proxyToString(serverProxy));
}

const Ice::ObjectAdapterPtr& IceTestPair::clientAdapter()
{
    if (!m_clientAdapter) {
        m_clientAdapter = m_client->createObjectAdapter("");
        m_clientAdapter->activate();
    }
    return m_clientAdapter;
}

void IceTestPair::destroy()
{
    m_adapter = nullptr;
    m_clientAdapter = nullptr;
    // Each handle is cleared after use, so a second call does nothing. A failure is only printed:
    // it must not escape the destructor, nor keep the server from being destroyed after the
    // client.
    for (Ice::CommunicatorPtr* communicator : {&m_client, &m_server}) {
        if (*communicator) {
            try {
                (*communicator)->destroy();
            } catch (const std::exception& e) {
                std::cerr << "IceTestPair::destroy: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "IceTestPair::destroy: unknown exception" << std::endl;
            }
            *communicator = nullptr;
        }
    }
}

} // namespace QxTest
