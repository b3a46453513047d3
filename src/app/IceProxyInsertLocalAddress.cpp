/*
 * Puts the address this side has on the connection ahead of the proxy's own endpoints. As in the
 * append step, that address is read from the stored connection when transform() runs.
 */
#include "app/IceProxyInsertLocalAddress.h"

#include "app/IceEndpointEditor.h"
#include "app/IceProxyBuilder.h"

#include <Ice/Ice.h>

namespace Utilities {

IceProxyInsertLocalAddress::IceProxyInsertLocalAddress(const Ice::ConnectionPtr& connection)
    : m_connection(connection)
{
}

IceProxyInsertLocalAddress::~IceProxyInsertLocalAddress() = default;

Ice::ObjectPrx IceProxyInsertLocalAddress::transform(const Ice::ObjectPrx& proxy)
{
    const std::string localAddress = IceProxyBuilder::getLocalIpAddressFromConnection(m_connection);
    const Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
    // Nothing to add without a local address or when an endpoint has it already.
    if (localAddress.empty() || IceEndpointEditor::anyHasHost(endpoints, localAddress))
        return proxy;
    // Only the first endpoint is tested. The check for an empty list also keeps front() and
    // begin() + 1 below valid.
    if (endpoints.empty() || !IceEndpointEditor::hasIpAddress(endpoints.front()))
        return proxy;
    // With endpoints A and B, and L as A with the local address, the result is L, B, A, B; with A
    // alone it is L, A.
    Ice::EndpointSeq result;
    result.push_back(IceEndpointEditor::withAddress(proxy->ice_getCommunicator(), endpoints.front(),
                                                    &localAddress, nullptr));
    result.insert(result.end(), endpoints.begin() + 1, endpoints.end());
    result.insert(result.end(), endpoints.begin(), endpoints.end());
    return proxy->ice_endpoints(result);
}

} // namespace Utilities
