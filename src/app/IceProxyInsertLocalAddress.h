#pragma once
// Puts the proxy's first endpoint, with the connection's local address as its
// host, in front of the endpoints; the copy takes the endpoints after the
// first one with it, so those appear twice. Nothing changes in the cases
// where IceProxyAppendLocalAddress changes nothing.
#include "app/IIceProxyTransform.h"

#include <Ice/Connection.h>

namespace Utilities {

class IceProxyInsertLocalAddress : public IIceProxyTransform
{
public:
    explicit IceProxyInsertLocalAddress(const Ice::ConnectionPtr& connection);
    Ice::ObjectPrx transform(const Ice::ObjectPrx& proxy) override;
    ~IceProxyInsertLocalAddress() override;

private:
    Ice::ConnectionPtr m_connection;
};

} // namespace Utilities
