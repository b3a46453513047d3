#include "video/SignalingPlaneConnection.h"

#include "app/IceFacade.h"
#include "core/Log.h"

namespace MediaStream {

SignalingPlaneConnection::SignalingPlaneConnection(const Ice::ObjectAdapterPtr& adapter, const Ice::ObjectPrx& base,
                                                   const std::string& connectionId, const std::string& typeId,
                                                   const std::string& closeFailureText)
    : m_adapter(adapter), m_closeFailureText(closeFailureText)
{
    Ice::ObjectPrx proxy = connectionId.empty() ? base : Receiver::IceFacade::onOwnConnection(base, connectionId);
    if (!proxy->ice_isA(typeId))
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_proxy = proxy->ice_twoway();
    // A routed proxy's connection is the router's: the router-bound adapter
    // serves what comes back over it, and it is every session's.
    m_routed = static_cast<bool>(m_proxy->ice_getRouter());
    if (!m_routed)
        m_proxy->ice_getConnection()->setAdapter(m_adapter);
}

SignalingPlaneConnection::~SignalingPlaneConnection()
{
    if (!m_proxy || m_routed)
        return;
    try {
        // Only the connection already made: a broken one is not dialled again.
        if (Ice::ConnectionPtr connection = m_proxy->ice_getCachedConnection())
            connection->close(Ice::ConnectionCloseForcefully);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG(m_closeFailureText << e);
    }
}

} // namespace MediaStream
