/*
 * Offers the peer one more way in, through the address this side has on the connection. The
 * constructor only stores the connection; its address is read when transform() runs.
 */
#include "app/IceProxyAppendLocalAddress.h"

#include "app/IceEndpointEditor.h"
#include "app/IceProxyBuilder.h"

#include <Ice/Ice.h>

namespace Utilities {

IceProxyAppendLocalAddress::IceProxyAppendLocalAddress(const Ice::ConnectionPtr& connection)
    : m_connection(connection)
{
}

IceProxyAppendLocalAddress::~IceProxyAppendLocalAddress() = default;

Ice::ObjectPrx IceProxyAppendLocalAddress::transform(const Ice::ObjectPrx& proxy)
{
    const std::string localAddress = IceProxyBuilder::getLocalIpAddressFromConnection(m_connection);
    Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
    // Nothing to add without a local address or when an endpoint has it already.
    if (localAddress.empty() || IceEndpointEditor::anyHasHost(endpoints, localAddress))
        return proxy;
    // Only the last endpoint is looked at: if it has no address, the proxy is returned unchanged
    // even when an earlier endpoint has one.
    if (endpoints.empty() || !IceEndpointEditor::hasIpAddress(endpoints.back()))
        return proxy;
    endpoints.push_back(IceEndpointEditor::withAddress(proxy->ice_getCommunicator(), endpoints.back(),
                                                       &localAddress, nullptr));
    return proxy->ice_endpoints(endpoints);
}

} // namespace Utilities
