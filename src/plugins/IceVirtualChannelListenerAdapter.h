#pragma once
// Passes the Sender's side of a virtual channel to the plug-in's channel
// listener: readiness and one-way messages go out without waiting, a
// synchronous message waits for the plug-in's answer at most the invocation
// time-out. A failed call is logged and raised as PluginException.
//
// What waits to go out to the plug-in is bounded: a plug-in that leaves more
// than kMaxWaitingBytes of one-way messages, or more than kMaxWaitingCalls
// calls, unread on its connection loses the channel. The calls still waiting
// are dropped, one ERROR line tells it, and from then on the channel's
// messages and readiness no longer go to this listener (a synchronous
// message fails with PluginException); a listener the plug-in adds anew
// starts afresh.
#include "plugins/IVirtualChannelListener.h"

#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <Ice/AsyncResult.h>

#include <cstddef>
#include <deque>
#include <mutex>

namespace KvrPlugin {

class IceVirtualChannelListenerAdapter : public IVirtualChannelListener
{
public:
    static const std::size_t kMaxWaitingBytes = 4 * 1024 * 1024;
    static const std::size_t kMaxWaitingCalls = 1024;

    // invocationTimeout bounds each call in milliseconds.
    IceVirtualChannelListenerAdapter(const IIceVirtualChannelListenerPrx& listener, int invocationTimeout);
    ~IceVirtualChannelListenerAdapter() override;

    void onReadyToSend() override;
    void onMsgAsync(const std::vector<char>& message) override;
    void onMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;

    // True once the plug-in has lost the channel for reading too slowly.
    bool isCut() const;

private:
    struct Waiting
    {
        Ice::AsyncResultPtr call;
        std::size_t bytes;
    };

    // Sends one one-way call through begin unless the channel is cut; keeps
    // it among those waiting until it has gone out, and cuts the channel when
    // the bound is passed.
    template <class Begin> void sendOneway(const char* text, std::size_t bytes, Begin begin);
    // Forgets the calls that have gone out or ended; m_mutex held.
    void forgetSent();

    IIceVirtualChannelListenerPrx m_oneway;
    IIceVirtualChannelListenerPrx m_twoway;
    mutable std::mutex m_mutex;
    std::deque<Waiting> m_waiting;
    std::size_t m_waitingBytes = 0;
    bool m_cut = false;
};

} // namespace KvrPlugin
