/*
 * Forwards a session's events to a plug-in's listener as Ice calls that bring no answer back. The
 * constructor derives one proxy with the right call settings; each event method then gives
 * IcePluginCalls::oneway a text naming itself and a lambda that begins the matching call on that
 * proxy.
 */
#include "plugins/IceReceiverSessionListenerAdapter.h"

#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

// Both ice_ calls return a new proxy and leave the caller's unchanged. The listener is
// dereferenced here, so it must not be null.
IceReceiverSessionListenerAdapter::IceReceiverSessionListenerAdapter(
    const IIceReceiverSessionListenerPrx& listener, int invocationTimeout)
    : m_listener(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout))
{
}

IceReceiverSessionListenerAdapter::~IceReceiverSessionListenerAdapter() = default;

void IceReceiverSessionListenerAdapter::onConnected()
{
    IcePluginCalls::oneway("IceReceiverSessionListenerAdapter::onConnected: ", false,
                           [&] { return m_listener->begin_onConnected(); });
}

void IceReceiverSessionListenerAdapter::onDisconnected()
{
    IcePluginCalls::oneway("IceReceiverSessionListenerAdapter::onDisconnected: ", false,
                           [&] { return m_listener->begin_onDisconnected(); });
}

void IceReceiverSessionListenerAdapter::onVirtualChannelCreated(const std::string& channelId,
                                                                const std::string& channelType)
{
    // begin_ marshals both strings before it returns, so the captured references are not needed
    // after the lambda has run.
    IcePluginCalls::oneway("IceReceiverSessionListenerAdapter::onVirtualChannelCreated: ", false,
                           [&] { return m_listener->begin_onVirtualChannelCreated(channelId, channelType); });
}

void IceReceiverSessionListenerAdapter::onVirtualChannelDestroyed(const std::string& channelId)
{
    IcePluginCalls::oneway("IceReceiverSessionListenerAdapter::onVirtualChannelDestroyed: ", false,
                           [&] { return m_listener->begin_onVirtualChannelDestroyed(channelId); });
}

} // namespace KvrPlugin
