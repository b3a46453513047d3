/*
 * Redirects a proxy to one given address by rewriting a single endpoint and cutting the list
 * behind it.
 */
#include "app/IceProxyReplaceAddress.h"

#include "app/IceEndpointEditor.h"

#include <Ice/Ice.h>

namespace Utilities {

IceProxyReplaceAddress::IceProxyReplaceAddress(const std::string& address) : m_address(address) {}

IceProxyReplaceAddress::~IceProxyReplaceAddress() = default;

Ice::ObjectPrx IceProxyReplaceAddress::transform(const Ice::ObjectPrx& proxy)
{
    Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
    for (size_t i = 0; i < endpoints.size(); ++i) {
        if (IceEndpointEditor::hasIpAddress(endpoints[i])) {
            endpoints[i] = IceEndpointEditor::withAddress(proxy->ice_getCommunicator(), endpoints[i],
                                                          &m_address, nullptr);
            // Endpoints before the match stay: if the second of three is the first with an
            // address, i is 1 and two endpoints remain.
            endpoints.resize(i + 1);
            return proxy->ice_endpoints(endpoints);
        }
    }
    return proxy;
}

} // namespace Utilities
