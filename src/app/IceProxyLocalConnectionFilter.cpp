/*
 * Narrows a proxy to the endpoints that lie on this side's address of the stored connection, read
 * when transform() runs. The kept endpoints are passed on unaltered.
 */
#include "app/IceProxyLocalConnectionFilter.h"

#include "app/IceEndpointEditor.h"
#include "app/IceProxyBuilder.h"
#include "core/Log.h"

#include <Ice/Ice.h>

namespace Utilities {

IceProxyLocalConnectionFilter::IceProxyLocalConnectionFilter(const Ice::ConnectionPtr& connection)
    : m_connection(connection)
{
}

IceProxyLocalConnectionFilter::~IceProxyLocalConnectionFilter() = default;

Ice::ObjectPrx IceProxyLocalConnectionFilter::transform(const Ice::ObjectPrx& proxy)
{
    const std::string localAddress = IceProxyBuilder::getLocalIpAddressFromConnection(m_connection);
    // Without a local address there is nothing to filter by.
    if (localAddress.empty())
        return proxy;
    Ice::EndpointSeq kept;
    for (const Ice::EndpointPtr& endpoint : proxy->ice_getEndpoints()) {
        if (IceEndpointEditor::hasHost(endpoint, localAddress)) {
            QX_LOG_DEBUG("IceProxyLocalConnectionFilter::transform: keeping endpoint " << endpoint->toString());
            kept.push_back(endpoint);
        }
    }
    // If nothing matched, the proxy goes on without endpoints, and a later append or insert step
    // then finds none to copy and returns it as it is.
    return proxy->ice_endpoints(kept);
}

} // namespace Utilities
