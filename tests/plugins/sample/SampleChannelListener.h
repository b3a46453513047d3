#pragma once
// Takes one channel's messages: logs them in hex and answers a synchronous
// message with its bytes in reverse order.
#include "SampleEventLog.h"
#include "SampleState.h"

#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <string>

namespace SamplePlugin {

class SampleChannelListener : public KvrPlugin::IIceVirtualChannelListener
{
public:
    SampleChannelListener(SampleEventLog& log, SampleState& state, const std::string& channelId);

    void onReadyToSend(const Ice::Current& current) override;
    void onMsgAsync(const Ice::ByteSeq& msg, const Ice::Current& current) override;
    void onMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current& current) override;

private:
    SampleEventLog& m_log;
    SampleState& m_state;
    const std::string m_channelId;
};

} // namespace SamplePlugin
