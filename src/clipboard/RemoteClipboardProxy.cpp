/*
 * Turns a proxy string into a two-way link in three steps that build on each other: parse the text
 * into m_peer, attach the local adapter to that peer's connection, then register the own servant
 * with it. m_mutex guards just the text and the peer, and the steps read both through locked
 * copies.
 */
#include "clipboard/RemoteClipboardProxy.h"

#include "core/Log.h"
#include "core/PeerText.h"

namespace KvrClipboard {

RemoteClipboardProxy::RemoteClipboardProxy() = default;

std::string RemoteClipboardProxy::getProxyString()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_proxyString;
}

ClipboardProxyIceIntfPrx RemoteClipboardProxy::peer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peer;
}

void RemoteClipboardProxy::setProxyString(const std::string& proxy)
{
    {
        // The lock ends with this block because createClipboardProxies() takes the same
        // non-recursive mutex again; holding it across the steps could deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_proxyString = proxy;
    }
    try {
        createClipboardProxies();
        addObjectAdapterToConnection();
        registerWithSender();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::setProxyString " << Utilities::PeerText(e.what()));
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
        std::lock_guard<std::mutex> lock(m_mutex);
        // uncheckedCast asks the peer nothing, which suits a one-way proxy: a checked cast would
        // need a reply.
        m_peer = ClipboardProxyIceIntfPrx::uncheckedCast(parsed->ice_oneway());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::createClipboardProxies " << Utilities::PeerText(e.what()));
        throw;
    }
}

void RemoteClipboardProxy::addObjectAdapterToConnection()
{
    try {
        const ClipboardProxyIceIntfPrx current = peer();
        if (!current || !adapter())
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // ice_getConnection() connects first if needed; without an adapter on that connection, the
        // peer's calls back over it would reach no servant.
        current->ice_getConnection()->setAdapter(adapter());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::addObjectAdapterToConnection " << Utilities::PeerText(e.what()));
        throw;
    }
}

void RemoteClipboardProxy::registerWithSender()
{
    try {
        ClipboardProxyIcePtr ice = iceObject();
        if (!ice)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        ice->registerWithPeer(peer());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteClipboardProxy::registerWithSender " << Utilities::PeerText(e.what()));
        throw;
    }
}

} // namespace KvrClipboard
