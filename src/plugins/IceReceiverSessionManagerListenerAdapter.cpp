#include "plugins/IceReceiverSessionManagerListenerAdapter.h"

#include "core/Log.h"
#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

IceReceiverSessionManagerListenerAdapter::IceReceiverSessionManagerListenerAdapter(
    const IIceReceiverSessionManagerListenerPrx& listener, int invocationTimeout)
    : m_listener(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout))
{
}

IceReceiverSessionManagerListenerAdapter::~IceReceiverSessionManagerListenerAdapter() = default;

void IceReceiverSessionManagerListenerAdapter::onSessionCreated(const std::string& sessionId)
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onSessionCreated(sessionId));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceReceiverSessionManagerListenerAdapter::onSessionCreated " << e);
    }
}

void IceReceiverSessionManagerListenerAdapter::onSessionDestroyed(const std::string& sessionId)
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onSessionDestroyed(sessionId));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceReceiverSessionManagerListenerAdapter::onSessionDestroyed " << e);
    }
}

} // namespace KvrPlugin
