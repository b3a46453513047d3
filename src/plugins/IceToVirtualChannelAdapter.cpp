/*
 * Forwards a plug-in's Ice requests to one virtual channel and converts between Ice's unsigned
 * bytes and the channel's char vectors. addListener goes the other way round: it registers an
 * adapter through which the channel calls back to the plug-in. Adding a listener and sending log a
 * failure and answer it with a bare IIcePluginException; the plain queries hand the channel's
 * result or exception straight on.
 */
#include "plugins/IceToVirtualChannelAdapter.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IcePluginCalls.h"
#include "plugins/IceVirtualChannelListenerAdapter.h"

namespace KvrPlugin {

IceToVirtualChannelAdapter::IceToVirtualChannelAdapter(boost::shared_ptr<IVirtualChannel> channel,
                                                       int invocationTimeout,
                                                       boost::shared_ptr<IcePluginLogLimits> limits)
    : m_channel(std::move(channel)), m_invocationTimeout(invocationTimeout),
      m_limits(IcePluginLogLimits::orFresh(std::move(limits)))
{
}

IceToVirtualChannelAdapter::~IceToVirtualChannelAdapter() = default;

void IceToVirtualChannelAdapter::addListener(const Ice::Identity& listener, const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_limits->listeners);
    boost::shared_ptr<IVirtualChannelListener> adapter;
    try {
        // The cast makes no remote call, so the listener's type is not checked at this point. The
        // adapter gets this object's time-out for its own calls to the plug-in.
        adapter.reset(new IceVirtualChannelListenerAdapter(
            IIceVirtualChannelListenerPrx::uncheckedCast(IcePluginCalls::listenerProxy(listener, current)),
            m_invocationTimeout));
        m_channel->addListener(adapter);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_LIMITED(m_limits->listeners,
                       "IceToVirtualChannelAdapter::addListener: " << Utilities::PeerText(e.what()));
        throw IIcePluginException();
    }
}

std::string IceToVirtualChannelAdapter::getId(const Ice::Current&)
{
    // An exception from the channel goes on to the Ice run time unchanged, as it does in getType
    // and isReadyToSend.
    return m_channel->getId();
}

std::string IceToVirtualChannelAdapter::getType(const Ice::Current&)
{
    return m_channel->getType();
}

bool IceToVirtualChannelAdapter::isReadyToSend(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    return m_channel->isReadyToSend();
}

void IceToVirtualChannelAdapter::sendMsgAsync(const Ice::ByteSeq& msg, const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    try {
        // Ice::ByteSeq holds unsigned bytes and the channel takes char, so the message is copied
        // element by element; an empty message becomes an empty vector.
        m_channel->sendMsgAsync(std::vector<char>(msg.begin(), msg.end()));
    } catch (...) {
        QX_LOG_LIMITED(m_limits->calls, "IceToVirtualChannelAdapter::sendMsgAsync: Exception.");
        throw IIcePluginException();
    }
}

void IceToVirtualChannelAdapter::sendMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response,
                                             const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    // The channel fills a buffer of its own type, and response is assigned only after the call has
    // succeeded.
    std::vector<char> reply;
    try {
        m_channel->sendMsgSync(std::vector<char>(msg.begin(), msg.end()), reply);
    } catch (...) {
        QX_LOG_LIMITED(m_limits->calls, "IceToVirtualChannelAdapter::sendMsgSync: Exception.");
        throw IIcePluginException();
    }
    response.assign(reply.begin(), reply.end());
}

} // namespace KvrPlugin
