/*
 * Parses a stored endpoint text with the proxy's own communicator and lists the result first,
 * without removing duplicates.
 */
#include "app/IceProxyPublishedEndpoints.h"

#include "app/IceEndpointEditor.h"

#include <Ice/Ice.h>

namespace Utilities {

IceProxyPublishedEndpoints::IceProxyPublishedEndpoints(const std::string& endpoints) : m_endpoints(endpoints)
{
}

IceProxyPublishedEndpoints::~IceProxyPublishedEndpoints() = default;

Ice::ObjectPrx IceProxyPublishedEndpoints::transform(const Ice::ObjectPrx& proxy)
{
    // Trims a copy, so the stored text stays intact for further calls. "tcp -p 9000: " becomes
    // "tcp -p 9000", and ": :" becomes empty.
    std::string text = m_endpoints;
    while (!text.empty() && (text.back() == ':' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return proxy;
    Ice::EndpointSeq endpoints = IceEndpointEditor::parseEndpoints(proxy->ice_getCommunicator(), text);
    const Ice::EndpointSeq own = proxy->ice_getEndpoints();
    endpoints.insert(endpoints.end(), own.begin(), own.end());
    return proxy->ice_endpoints(endpoints);
}

} // namespace Utilities
