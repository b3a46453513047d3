#pragma once
// Puts the endpoints of an endpoint text ("tcp -h 192.0.2.1 -p 9000:"; a
// trailing ':' is allowed) in front of the proxy's own. An empty text
// changes nothing; a text that does not parse raises Ice's parse exception.
#include "app/IIceProxyTransform.h"

#include <string>

namespace Utilities {

class IceProxyPublishedEndpoints : public IIceProxyTransform
{
public:
    explicit IceProxyPublishedEndpoints(const std::string& endpoints);
    Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) override;
    ~IceProxyPublishedEndpoints() override;

private:
    std::string m_endpoints;
};

} // namespace Utilities
