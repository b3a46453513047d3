/*
 * Passes the ids of created and destroyed sessions on to a plug-in's listener, through the one
 * proxy that the constructor prepares and both event methods use.
 */
#include "plugins/IceReceiverSessionManagerListenerAdapter.h"

#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

// A one-way call has no reply: an exception thrown inside the plug-in's listener does not come
// back here. The listener must not be null.
IceReceiverSessionManagerListenerAdapter::IceReceiverSessionManagerListenerAdapter(
    const IIceReceiverSessionManagerListenerPrx& listener, int invocationTimeout)
    : m_listener(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout))
{
}

IceReceiverSessionManagerListenerAdapter::~IceReceiverSessionManagerListenerAdapter() = default;

void IceReceiverSessionManagerListenerAdapter::onSessionCreated(const std::string& sessionId)
{
    IcePluginCalls::oneway("IceReceiverSessionManagerListenerAdapter::onSessionCreated ", false,
                           [&] { return m_listener->begin_onSessionCreated(sessionId); });
}

void IceReceiverSessionManagerListenerAdapter::onSessionDestroyed(const std::string& sessionId)
{
    IcePluginCalls::oneway("IceReceiverSessionManagerListenerAdapter::onSessionDestroyed ", false,
                           [&] { return m_listener->begin_onSessionDestroyed(sessionId); });
}

} // namespace KvrPlugin
