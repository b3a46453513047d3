#pragma once
// Endpoint editing for the proxy builder and the Ice facade: find the IP part
// of endpoint and connection information, and make an endpoint with another
// host or port while every other option (time-out, compression, source
// address, transport) stays as it was. Endpoints are changed as Ice objects;
// a changed endpoint is made by Ice from its own option form, so hosts are
// quoted where Ice needs it (IPv6) and a bad port fails as Ice's parse error.
//
//   Ice::EndpointPtr moved = IceEndpointEditor::withAddress(communicator, endpoint, &host, &port);
//   proxy = proxy->ice_endpoints(Ice::EndpointSeq{moved});
#include <Ice/Ice.h>

#include <string>

namespace Utilities {

class IceEndpointEditor
{
public:
    // The information itself when it carries IP addresses, else the first one
    // down its chain of underlying information (SSL and WebSocket information
    // sits on top of the TCP one); null when there is none.
    static Ice::IPEndpointInfoPtr findIpInfo(const Ice::EndpointInfoPtr& info);
    static Ice::IPConnectionInfoPtr findIpInfo(const Ice::ConnectionInfoPtr& info);

    // Whether the endpoint addresses a host and port.
    static bool hasIpAddress(const Ice::EndpointPtr& endpoint);
    // Whether the endpoint's host is exactly this text (never a part of a
    // longer host: 192.0.2.9 is not 192.0.2.90); false for an empty host.
    static bool hasHost(const Ice::EndpointPtr& endpoint, const std::string& host);
    // Whether any of the endpoints has the host (hasHost).
    static bool anyHasHost(const Ice::EndpointSeq& endpoints, const std::string& host);

    // The endpoint with the host and/or the port given (null keeps that part),
    // made by the communicator that the endpoint's proxy belongs to;
    // a missing host or port option is added. An endpoint without an IP address
    // comes back unchanged. Throws Ice::EndpointParseException for a host or
    // port that Ice does not accept, or that contains a blank or a double quote.
    static Ice::EndpointPtr withAddress(const Ice::CommunicatorPtr& communicator,
                                        const Ice::EndpointPtr& endpoint, const std::string* host,
                                        const std::string* port);

    // The endpoints of an endpoint text such as "ssl -h 192.0.2.7 -p 42966:tcp -p 4000",
    // parsed by the communicator. Throws Ice's parse exceptions.
    static Ice::EndpointSeq parseEndpoints(const Ice::CommunicatorPtr& communicator, const std::string& text);

    // A host or port as an option value: in double quotes when it is empty or
    // holds a ':' (IPv6 addresses), as Ice writes such hosts. Throws
    // Ice::EndpointParseException for a value with a blank or a double quote.
    static std::string quoteOptionValue(const std::string& value);

    IceEndpointEditor() = delete;
};

} // namespace Utilities
