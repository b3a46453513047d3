#pragma once
// One rewrite of a proxy's endpoints, applied by Utilities::IceProxyBuilder.
// Held through std::shared_ptr<IIceProxyTransform>.
#include <Ice/Proxy.h>

namespace Utilities {

class IIceProxyTransform
{
public:
    virtual Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) = 0;
    virtual ~IIceProxyTransform() = default;
};

} // namespace Utilities
