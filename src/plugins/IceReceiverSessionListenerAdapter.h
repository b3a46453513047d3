#pragma once
// Tells a plug-in's session listener of the session's connection and of its
// virtual channels. Events go out one-way without waiting; a failure is
// logged and dropped.
#include "plugins/IReceiverSessionListener.h"

#include <KvrPlugin/IIceReceiverSessionListener.h>

namespace KvrPlugin {

class IceReceiverSessionListenerAdapter : public IReceiverSessionListener
{
public:
    // invocationTimeout bounds each call in milliseconds.
    IceReceiverSessionListenerAdapter(const IIceReceiverSessionListenerPrx& listener, int invocationTimeout);
    ~IceReceiverSessionListenerAdapter() override;

    void onConnected() override;
    void onDisconnected() override;
    void onVirtualChannelCreated(const std::string& channelId, const std::string& channelType) override;
    void onVirtualChannelDestroyed(const std::string& channelId) override;

private:
    IIceReceiverSessionListenerPrx m_listener;
};

} // namespace KvrPlugin
