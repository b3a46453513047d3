#pragma once
// Passes the Sender's side of a virtual channel to the plug-in's channel
// listener: readiness and one-way messages go out without waiting, a
// synchronous message waits for the plug-in's answer at most the invocation
// time-out. A failed call is logged and raised as PluginException.
#include "plugins/IVirtualChannelListener.h"

#include <KvrPlugin/IIceVirtualChannelListener.h>

namespace KvrPlugin {

class IceVirtualChannelListenerAdapter : public IVirtualChannelListener
{
public:
    // invocationTimeout bounds each call in milliseconds.
    IceVirtualChannelListenerAdapter(const IIceVirtualChannelListenerPrx& listener, int invocationTimeout);
    ~IceVirtualChannelListenerAdapter() override;

    void onReadyToSend() override;
    void onMsgAsync(const std::vector<char>& message) override;
    void onMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;

private:
    IIceVirtualChannelListenerPrx m_oneway;
    IIceVirtualChannelListenerPrx m_twoway;
};

} // namespace KvrPlugin
