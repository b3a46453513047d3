#include "app/IceProxyLocalConnectionFilter.h"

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
    Ice::EndpointSeq kept;
    for (const Ice::EndpointPtr& endpoint : proxy->ice_getEndpoints()) {
        const std::string text = endpoint->toString();
        if (text.find(localAddress) != std::string::npos) {
            QX_LOG_DEBUG("IceProxyLocalConnectionFilter::transform: keeping endpoint " << text);
            kept.push_back(endpoint);
        }
    }
    return proxy->ice_endpoints(kept);
}

} // namespace Utilities
