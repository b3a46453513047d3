#pragma once
// The proxy tries its endpoints in their listed order.
#include "app/IIceProxyTransform.h"

namespace Utilities {

class IceProxyOrderedSelection : public IIceProxyTransform
{
public:
    Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) override;
};

} // namespace Utilities
