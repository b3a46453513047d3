#include "plugins/IceVirtualChannelListenerAdapter.h"

#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

IceVirtualChannelListenerAdapter::IceVirtualChannelListenerAdapter(
    const IIceVirtualChannelListenerPrx& listener, int invocationTimeout)
    : m_oneway(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout)),
      m_twoway(listener->ice_twoway()->ice_invocationTimeout(invocationTimeout))
{
}

IceVirtualChannelListenerAdapter::~IceVirtualChannelListenerAdapter() = default;

void IceVirtualChannelListenerAdapter::onReadyToSend()
{
    IcePluginCalls::oneway("IceVirtualChannelListenerAdapter::onReadyToSend ", true,
                           [&] { return m_oneway->begin_onReadyToSend(); });
}

void IceVirtualChannelListenerAdapter::onMsgAsync(const std::vector<char>& message)
{
    IcePluginCalls::oneway("IceVirtualChannelListenerAdapter::onMsgAsync ", true, [&] {
        return m_oneway->begin_onMsgAsync(Ice::ByteSeq(message.begin(), message.end()));
    });
}

void IceVirtualChannelListenerAdapter::onMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    Ice::ByteSeq answer;
    try {
        m_twoway->onMsgSync(Ice::ByteSeq(message.begin(), message.end()), answer);
    } catch (const IceUtil::Exception& e) {
        IcePluginCalls::failed("IceVirtualChannelListenerAdapter::onMsgSync ", e, true);
    }
    reply.assign(answer.begin(), answer.end());
}

} // namespace KvrPlugin
