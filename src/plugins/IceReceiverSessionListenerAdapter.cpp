#include "plugins/IceReceiverSessionListenerAdapter.h"

#include "core/Log.h"
#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

IceReceiverSessionListenerAdapter::IceReceiverSessionListenerAdapter(const IIceReceiverSessionListenerPrx& listener,
                                                                     int invocationTimeout)
    : m_listener(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout))
{
}

IceReceiverSessionListenerAdapter::~IceReceiverSessionListenerAdapter() = default;

void IceReceiverSessionListenerAdapter::onConnected()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onConnected());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceReceiverSessionListenerAdapter::onConnected: " << e);
    }
}

void IceReceiverSessionListenerAdapter::onDisconnected()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onDisconnected());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceReceiverSessionListenerAdapter::onDisconnected: " << e);
    }
}

void IceReceiverSessionListenerAdapter::onVirtualChannelCreated(const std::string& channelId,
                                                                const std::string& channelType)
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onVirtualChannelCreated(channelId, channelType));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceReceiverSessionListenerAdapter::onVirtualChannelCreated: " << e);
    }
}

void IceReceiverSessionListenerAdapter::onVirtualChannelDestroyed(const std::string& channelId)
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onVirtualChannelDestroyed(channelId));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceReceiverSessionListenerAdapter::onVirtualChannelDestroyed: " << e);
    }
}

} // namespace KvrPlugin
