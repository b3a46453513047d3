#pragma once
// Serves one virtual channel to an Ice plug-in: the plug-in's messages to
// the Sender, and its listener for the Sender's side.
#include "plugins/IcePluginLogLimits.h"

#include <KvrPlugin/IIceVirtualChannel.h>

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

class IVirtualChannel;

class IceToVirtualChannelAdapter : public IIceVirtualChannel
{
public:
    // invocationTimeout bounds each call to the plug-in's listener, in
    // milliseconds; refusals are logged within limits (fresh ones when null).
    IceToVirtualChannelAdapter(
        boost::shared_ptr<IVirtualChannel> channel, int invocationTimeout,
        boost::shared_ptr<IcePluginLogLimits> limits = boost::shared_ptr<IcePluginLogLimits>());
    ~IceToVirtualChannelAdapter() override;

    void addListener(const Ice::Identity& listener, const Ice::Current& current) override;
    std::string getId(const Ice::Current& current) override;
    std::string getType(const Ice::Current& current) override;
    bool isReadyToSend(const Ice::Current& current) override;
    void sendMsgAsync(const Ice::ByteSeq& msg, const Ice::Current& current) override;
    void sendMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current& current) override;

private:
    boost::shared_ptr<IVirtualChannel> m_channel;
    int m_invocationTimeout;
    const boost::shared_ptr<IcePluginLogLimits> m_limits;
};

} // namespace KvrPlugin
