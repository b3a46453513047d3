#pragma once
// Adds the proxy's last endpoint again with the connection's local address as
// its host ("id:ssl -h 10.0.0.5 -p 4000" gives "id:ssl -h 10.0.0.5 -p 4000:ssl -h 192.0.2.9 -p 4000").
// Nothing changes when an endpoint's host already is the local address (the
// whole host: 192.0.2.9 is not 192.0.2.90), when that address is empty, or
// when the proxy has no endpoints.
#include "app/IIceProxyTransform.h"

#include <Ice/Connection.h>

namespace Utilities {

class IceProxyAppendLocalAddress : public IIceProxyTransform
{
public:
    explicit IceProxyAppendLocalAddress(const Ice::ConnectionPtr& connection);
    Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) override;
    ~IceProxyAppendLocalAddress() override;

private:
    Ice::ConnectionPtr m_connection;
};

} // namespace Utilities
