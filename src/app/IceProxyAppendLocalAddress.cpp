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
    if (proxy->ice_toString().find(localAddress) != std::string::npos)
        return proxy;
    Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
    if (endpoints.empty() || !IceEndpointEditor::hasIpAddress(endpoints.back()))
        return proxy;
    endpoints.push_back(IceEndpointEditor::withAddress(proxy->ice_getCommunicator(), endpoints.back(),
                                                       &localAddress, nullptr));
    return proxy->ice_endpoints(endpoints);
}

} // namespace Utilities
