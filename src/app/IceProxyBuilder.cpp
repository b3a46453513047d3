/*
 * Collects endpoint rewrites in a list and runs them one after another, so the order of the add
 * calls shapes the result. The static helpers need no builder: they read addresses out of a
 * connection or rewrite all endpoints of a proxy in one go. The steps that work with a local
 * address call back into getLocalIpAddressFromConnection() while build() runs, not when they are
 * added.
 */
#include "app/IceProxyBuilder.h"

#include "app/IceEndpointEditor.h"
#include "app/IceProxyAppendLocalAddress.h"
#include "app/IceProxyInsertLocalAddress.h"
#include "app/IceProxyLocalConnectionFilter.h"
#include "app/IceProxyOrderedSelection.h"
#include "app/IceProxyPublishedEndpoints.h"
#include "app/IceProxyReplaceAddress.h"
#include "core/Log.h"

namespace Utilities {

IceProxyBuilder::IceProxyBuilder(const Ice::ObjectPrx& proxy) : m_proxy(proxy) {}

void IceProxyBuilder::addAppendLocalAddress(const Ice::ConnectionPtr& connection)
{
    m_transforms.push_back(std::make_shared<IceProxyAppendLocalAddress>(connection));
}

void IceProxyBuilder::addInsertLocalAddress(const Ice::ConnectionPtr& connection)
{
    m_transforms.push_back(std::make_shared<IceProxyInsertLocalAddress>(connection));
}

void IceProxyBuilder::addLocalConnectionFilter(const Ice::ConnectionPtr& connection)
{
    m_transforms.push_back(std::make_shared<IceProxyLocalConnectionFilter>(connection));
}

void IceProxyBuilder::addOrderedSelection()
{
    m_transforms.push_back(std::make_shared<IceProxyOrderedSelection>());
}

// The text is parsed during build(), so a parse exception comes from there and not from this call.
void IceProxyBuilder::addPublishedEndpoints(const std::string& endpoints)
{
    m_transforms.push_back(std::make_shared<IceProxyPublishedEndpoints>(endpoints));
}

void IceProxyBuilder::addReplaceAddress(const std::string& address)
{
    m_transforms.push_back(std::make_shared<IceProxyReplaceAddress>(address));
}

// Starts from the stored proxy on each call and leaves the builder unchanged, so it can be called
// again, or after more steps were added.
Ice::ObjectPrx IceProxyBuilder::build() const
{
    Ice::ObjectPrx proxy = m_proxy;
    for (const auto& transform : m_transforms) {
        proxy = transform->transform(proxy);
    }
    return proxy;
}

std::string IceProxyBuilder::getLocalIpAddressFromConnection(const Ice::ConnectionPtr& connection)
{
    Ice::IPConnectionInfoPtr info = IceEndpointEditor::findIpInfo(connection->getInfo());
    // The empty string is the failure signal: the append, insert and filter steps answer it by
    // returning their proxy unchanged.
    if (!info) {
        QX_LOG_ERROR("IceProxyBuilder::getLocalIpAddressFromConnection: could not retrieve Info from Ice "
                     "connection ");
        return std::string();
    }
    QX_LOG_DEBUG("IceProxyBuilder::getLocalIpAddressFromConnection: localIpAddress: " << info->localAddress);
    return info->localAddress;
}

std::string IceProxyBuilder::getRemoteIpAddressFromConnection(const Ice::ConnectionPtr& connection)
{
    Ice::IPConnectionInfoPtr info = IceEndpointEditor::findIpInfo(connection->getInfo());
    if (!info) {
        QX_LOG_ERROR("IceProxyBuilder::getRemoteIpAddressFromConnection: could not retrieve Info from Ice "
                     "connection ");
        return std::string();
    }
    QX_LOG_DEBUG(
        "IceProxyBuilder::getRemoteIpAddressFromConnection: remoteIpAddress: " << info->remoteAddress);
    return info->remoteAddress;
}

std::string IceProxyBuilder::getRemoteIpAddressAndPortFromConnection(const Ice::ConnectionPtr& connection)
{
    Ice::IPConnectionInfoPtr info = IceEndpointEditor::findIpInfo(connection->getInfo());
    if (!info) {
        QX_LOG_ERROR("IceProxyBuilder::getRemoteIpAddressAndPortFromConnection: could not retrieve Info from "
                     "Ice connection ");
        return std::string();
    }
    const std::string address = info->remoteAddress + ":" + std::to_string(info->remotePort);
    QX_LOG_DEBUG("IceProxyBuilder::getRemoteIpAddressAndPortFromConnection: remoteIpAddress: " << address);
    return address;
}

Ice::ObjectPrx IceProxyBuilder::replaceHostAndPort(const Ice::ObjectPrx& proxy, const std::string& host,
                                                   const std::string& port)
{
    const Ice::CommunicatorPtr communicator = proxy->ice_getCommunicator();
    // Kept as text only for the comparison and log lines below.
    const std::string original = communicator->proxyToString(proxy);

    Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
    for (Ice::EndpointPtr& endpoint : endpoints) {
        // Both pointers are set here, so host and port change; the transforms pass a null port to
        // change the host alone.
        endpoint = IceEndpointEditor::withAddress(communicator, endpoint, &host, &port);
    }
    // Ice proxies are immutable: this makes a new one, and the caller's proxy keeps its endpoints.
    Ice::ObjectPrx modified = proxy->ice_endpoints(endpoints);

    const std::string modifiedText = communicator->proxyToString(modified);
    // The comparison only selects the log text; the new proxy is returned in both cases.
    if (modifiedText == original) {
        QX_LOG_DEBUG("IceProxyBuilder::replaceHostAndPort - original Proxy was not modified: " << original);
    } else {
        QX_LOG_DEBUG("IceProxyBuilder::replaceHostAndPort - original Proxy: " << original);
        QX_LOG_DEBUG("IceProxyBuilder::replaceHostAndPort - modifiedProxy: " << modifiedText);
    }
    return modified;
}

// The number is not range-checked here: 70000 is passed on as "70000", and rejecting it is left to
// Ice.
Ice::ObjectPrx IceProxyBuilder::replaceHostAndPort(const Ice::ObjectPrx& proxy, const std::string& host,
                                                   int port)
{
    return replaceHostAndPort(proxy, host, std::to_string(port));
}

} // namespace Utilities
