#pragma once
// Keeps, in their order, the endpoints whose host is the connection's local
// address (the whole host); an empty address keeps all, no match leaves none.
#include "app/IIceProxyTransform.h"

#include <Ice/Connection.h>

namespace Utilities {

class IceProxyLocalConnectionFilter : public IIceProxyTransform
{
public:
    explicit IceProxyLocalConnectionFilter(const Ice::ConnectionPtr& connection);
    Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) override;
    ~IceProxyLocalConnectionFilter() override;

private:
    Ice::ConnectionPtr m_connection;
};

} // namespace Utilities
