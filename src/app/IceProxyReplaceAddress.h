#pragma once
// Gives the proxy's first endpoint with an address the given address as its
// host and drops the endpoints after it (IPv6 addresses are quoted as Ice
// writes them). A proxy without such an endpoint stays as it is.
#include "app/IIceProxyTransform.h"

#include <string>

namespace Utilities {

class IceProxyReplaceAddress : public IIceProxyTransform
{
public:
    explicit IceProxyReplaceAddress(const std::string& address);
    Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) override;
    ~IceProxyReplaceAddress() override;

private:
    std::string m_address;
};

} // namespace Utilities
