/*
 * Each handler goes through the shared state's enterListener first and writes its line only once
 * that returns.
 */
#include "SampleChannelListener.h"

namespace SamplePlugin {

// Log and state are kept by reference and must outlive the listener.
SampleChannelListener::SampleChannelListener(SampleEventLog& log, SampleState& state,
                                             const std::string& channelId)
    : m_log(log), m_state(state), m_channelId(channelId)
{
}

void SampleChannelListener::onReadyToSend(const Ice::Current&)
{
    m_state.enterListener("onReadyToSend");
    m_log.write("onReadyToSend " + m_channelId);
}

void SampleChannelListener::onMsgAsync(const Ice::ByteSeq& msg, const Ice::Current&)
{
    m_state.enterListener("onMsgAsync");
    m_log.write("onMsgAsync " + m_channelId + " " + SampleEventLog::hex(msg));
}

void SampleChannelListener::onMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&)
{
    m_state.enterListener("onMsgSync");
    m_log.write("onMsgSync " + m_channelId + " " + SampleEventLog::hex(msg));
    // Replaces whatever response held: 01 02 03 is answered with 03 02 01, an empty message with
    // an empty response.
    response.assign(msg.rbegin(), msg.rend());
}

} // namespace SamplePlugin
