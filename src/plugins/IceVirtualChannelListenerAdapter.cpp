/*
 * Carries channel events to a plug-in's listener over two proxies for the same object, one for
 * one-way calls and one for calls with an answer. The one-way calls pass through sendOneway, which
 * starts the call, queues it if it has not gone out yet, and cuts the channel when the queue grows
 * too large. m_mutex guards the queue, its byte count and the cut flag; synchronous calls only
 * read the flag and are not counted.
 */
#include "plugins/IceVirtualChannelListenerAdapter.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/IcePluginCalls.h"

#include <vector>

namespace KvrPlugin {

// Definitions of the constants initialised in the class; before C++17 they are needed wherever one
// is bound to a reference.
const std::size_t IceVirtualChannelListenerAdapter::kMaxWaitingBytes;
const std::size_t IceVirtualChannelListenerAdapter::kMaxWaitingCalls;

IceVirtualChannelListenerAdapter::IceVirtualChannelListenerAdapter(
    const IIceVirtualChannelListenerPrx& listener, int invocationTimeout)
    : m_oneway(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout)),
      m_twoway(listener->ice_twoway()->ice_invocationTimeout(invocationTimeout))
{
}

IceVirtualChannelListenerAdapter::~IceVirtualChannelListenerAdapter() = default;

void IceVirtualChannelListenerAdapter::onReadyToSend()
{
    // Readiness carries no bytes, but while it waits it still counts towards kMaxWaitingCalls.
    sendOneway("IceVirtualChannelListenerAdapter::onReadyToSend ", 0,
               [&] { return m_oneway->begin_onReadyToSend(); });
}

void IceVirtualChannelListenerAdapter::onMsgAsync(const std::vector<char>& message)
{
    // The message is captured by reference, so begin must run before sendOneway returns.
    sendOneway("IceVirtualChannelListenerAdapter::onMsgAsync ", message.size(), [&] {
        return m_oneway->begin_onMsgAsync(Ice::ByteSeq(message.begin(), message.end()));
    });
}

void IceVirtualChannelListenerAdapter::onMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    // isCut releases the mutex before the remote call starts, so a plug-in that is slow to answer
    // does not hold up the one-way calls.
    if (isCut())
        throw PluginException();
    Ice::ByteSeq answer;
    try {
        m_twoway->onMsgSync(Ice::ByteSeq(message.begin(), message.end()), answer);
    } catch (const IceUtil::Exception& e) {
        IcePluginCalls::failed("IceVirtualChannelListenerAdapter::onMsgSync ", e, true);
    }
    reply.assign(answer.begin(), answer.end());
}

bool IceVirtualChannelListenerAdapter::isCut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cut;
}

template <class Begin>
void IceVirtualChannelListenerAdapter::sendOneway(const char* text, std::size_t bytes, Begin begin)
{
    // Takes the calls out of the locked block, so that they are cancelled only after m_mutex is
    // released.
    std::vector<Waiting> dropped;
    {
        // Held across the call's start, so that the calls are counted in the
        // order they go out.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cut)
            return;
        // Calls that have gone out since the last send are taken off first; otherwise they would
        // count against the bound.
        forgetSent();
        Ice::AsyncResultPtr call;
        IcePluginCalls::oneway(text, true, [&] {
            call = begin();
            return call;
        });
        // Only a call still waiting needs counting; one that was not created, has gone out or has
        // ended is left out of the queue.
        if (!call || call->isSent() || call->isCompleted())
            return;
        m_waiting.push_back({call, bytes});
        m_waitingBytes += bytes;
        // Both bounds are inclusive. With 2 MiB messages, two waiting make exactly 4194304 bytes
        // and pass, and a third makes 6291456 and cuts the channel. By number, 1024 waiting calls
        // pass and the 1025th cuts.
        if (m_waitingBytes <= kMaxWaitingBytes && m_waiting.size() <= kMaxWaitingCalls)
            return;
        // Nothing sets this back to false, so the cut lasts for the life of this adapter.
        m_cut = true;
        QX_LOG_ERROR("IceVirtualChannelListenerAdapter: the plug-in leaves its channel unread ("
                     << m_waiting.size() << " calls, " << m_waitingBytes
                     << " bytes waiting to go out); the calls waiting are dropped and the channel's messages no "
                        "longer go to it");
        dropped.assign(m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
        m_waitingBytes = 0;
    }
    for (const Waiting& waiting : dropped)
        waiting.call->cancel();
}

void IceVirtualChannelListenerAdapter::forgetSent()
{
    // Looks only at the front, so a call that has gone out behind one still waiting stays counted
    // until the earlier one leaves. Each call's bytes are subtracted before it is popped, which
    // keeps m_waitingBytes the sum of the queue.
    while (!m_waiting.empty() && (m_waiting.front().call->isSent() || m_waiting.front().call->isCompleted())) {
        m_waitingBytes -= m_waiting.front().bytes;
        m_waiting.pop_front();
    }
}

} // namespace KvrPlugin
