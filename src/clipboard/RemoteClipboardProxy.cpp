#include "clipboard/RemoteClipboardProxy.h"

#include "core/Log.h"

namespace KvrClipboard {

RemoteClipboardProxy::RemoteClipboardProxy() = default;

std::string RemoteClipboardProxy::getProxyString()
{
    return m_proxyString;
}

void RemoteClipboardProxy::setProxyString(const std::string& proxy)
{
    m_proxyString = proxy;
    try {
        createClipboardProxies();
        addObjectAdapterToConnection();
        registerWithSender();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::setProxyString " << e);
        throw;
    }
}

void RemoteClipboardProxy::createClipboardProxies()
{
    try {
        if (!communicator())
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        Ice::ObjectPrx parsed = communicator()->stringToProxy(getProxyString());
        // An empty text parses to no proxy.
        if (!parsed)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_peer = ClipboardProxyIceIntfPrx::uncheckedCast(parsed->ice_oneway());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::createClipboardProxies " << e);
        throw;
    }
}

void RemoteClipboardProxy::addObjectAdapterToConnection()
{
    try {
        if (!m_peer || !adapter())
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_peer->ice_getConnection()->setAdapter(adapter());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::addObjectAdapterToConnection " << e);
        throw;
    }
}

void RemoteClipboardProxy::registerWithSender()
{
    try {
        ClipboardProxyIcePtr ice = iceObject();
        if (!m_peer || !ice)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // The peer calls back over this connection: it needs no address, and
        // the identity alone names the servant.
        m_peer->registerClient(ice->getIdentity());
        ice->doRegisterClient(m_peer);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::registerWithSender " << e);
        throw;
    }
}

} // namespace KvrClipboard
