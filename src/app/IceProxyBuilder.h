#pragma once
// Address work on Ice proxies and connections.
//
// replaceHostAndPort gives every endpoint of a proxy the host and port through
// which the receiver reached the Sender (the Sender hands out proxies with its
// own view of its address); every other part of the proxy stays:
//
//   Ice::ObjectPrx display = Utilities::IceProxyBuilder::replaceHostAndPort(senderDisplay, host, port);
//
// A builder composes endpoint rewrites, applied in the order they were added:
//
//   Utilities::IceProxyBuilder builder(proxy);
//   builder.addReplaceAddress("192.0.2.7");
//   builder.addOrderedSelection();
//   Ice::ObjectPrx rewritten = builder.build();
//
// The connection readers find the IP addresses also under SSL connections
// (whose information carries the TCP information as its underlying one).
#include "app/IIceProxyTransform.h"

#include <Ice/Ice.h>

#include <memory>
#include <string>
#include <vector>

namespace Utilities {

class IceProxyBuilder
{
public:
    explicit IceProxyBuilder(const Ice::ObjectPrx& proxy);

    // Appends the last endpoint again with the connection's local address as
    // its host, unless an endpoint's host already is that address.
    void addAppendLocalAddress(const Ice::ConnectionPtr& connection);
    // The same, put in front of the endpoints; the copy takes the endpoints
    // after the first one with it, so those appear twice.
    void addInsertLocalAddress(const Ice::ConnectionPtr& connection);
    // Keeps the endpoints whose host is the connection's local address.
    void addLocalConnectionFilter(const Ice::ConnectionPtr& connection);
    // Endpoints are tried in their listed order.
    void addOrderedSelection();
    // Puts the endpoints of the text (a trailing ':' allowed) before the
    // proxy's own; an empty text changes nothing.
    void addPublishedEndpoints(const std::string& endpoints);
    // The first endpoint with an address gets the address as its host; the
    // endpoints after it are dropped.
    void addReplaceAddress(const std::string& address);

    // The proxy after every transform in order; the proxy itself without any.
    Ice::ObjectPrx build() const;

    // The local, the remote, and the remote address with ":" and the port of
    // an established connection; empty (and an ERROR line) when its
    // information carries no IP addresses. A null connection raises Ice's
    // null-handle exception.
    static std::string getLocalIpAddressFromConnection(const Ice::ConnectionPtr& connection);
    static std::string getRemoteIpAddressFromConnection(const Ice::ConnectionPtr& connection);
    static std::string getRemoteIpAddressAndPortFromConnection(const Ice::ConnectionPtr& connection);

    // The proxy with every endpoint's host and port replaced (IPv6 hosts are
    // quoted as Ice writes them). Endpoints without an address (and proxies
    // without endpoints) stay. A port that Ice does not accept raises
    // Ice::EndpointParseException.
    static Ice::ObjectPrx replaceHostAndPort(const Ice::ObjectPrx& proxy, const std::string& host,
                                             const std::string& port);
    static Ice::ObjectPrx replaceHostAndPort(const Ice::ObjectPrx& proxy, const std::string& host, int port);

private:
    Ice::ObjectPrx m_proxy;
    std::vector<std::shared_ptr<IIceProxyTransform>> m_transforms;
};

} // namespace Utilities
