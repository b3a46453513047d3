#include "plugins/IceVirtualChannelListenerAdapter.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

IceVirtualChannelListenerAdapter::IceVirtualChannelListenerAdapter(const IIceVirtualChannelListenerPrx& listener,
                                                                   int invocationTimeout)
    : m_oneway(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout)),
      m_twoway(listener->ice_twoway()->ice_invocationTimeout(invocationTimeout))
{
}

IceVirtualChannelListenerAdapter::~IceVirtualChannelListenerAdapter() = default;

void IceVirtualChannelListenerAdapter::onReadyToSend()
{
    try {
        IcePluginCalls::throwIfFailed(m_oneway->begin_onReadyToSend());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceVirtualChannelListenerAdapter::onReadyToSend " << e);
        throw PluginException();
    }
}

void IceVirtualChannelListenerAdapter::onMsgAsync(const std::vector<char>& message)
{
    try {
        IcePluginCalls::throwIfFailed(m_oneway->begin_onMsgAsync(Ice::ByteSeq(message.begin(), message.end())));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceVirtualChannelListenerAdapter::onMsgAsync " << e);
        throw PluginException();
    }
}

void IceVirtualChannelListenerAdapter::onMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    Ice::ByteSeq answer;
    try {
        m_twoway->onMsgSync(Ice::ByteSeq(message.begin(), message.end()), answer);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceVirtualChannelListenerAdapter::onMsgSync " << e);
        throw PluginException();
    }
    reply.assign(answer.begin(), answer.end());
}

} // namespace KvrPlugin
