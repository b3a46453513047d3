/*
 * Turns the callbacks of one session into log lines and, for a connect or a new channel, into work
 * queued on the shared SampleState. The Ice thread that delivers a callback thus never runs the
 * follow-up work itself.
 */
#include "SampleSessionListener.h"

namespace SamplePlugin {

SampleSessionListener::SampleSessionListener(SampleEventLog& log, SampleState& state,
                                             std::function<void()> connected,
                                             std::function<void(const std::string&)> channelCreated)
    : m_log(log), m_state(state), m_connected(std::move(connected)),
      m_channelCreated(std::move(channelCreated))
{
}

void SampleSessionListener::onConnected(const Ice::Current&)
{
    // Comes before the log line, so a deaf listener logs the event only after shutdown is
    // requested.
    m_state.enterListener("onConnected");
    m_log.write("onConnected");
    m_state.post(m_connected);
}

void SampleSessionListener::onDisconnected(const Ice::Current&)
{
    m_state.enterListener("onDisconnected");
    m_log.write("onDisconnected");
}

void SampleSessionListener::onVirtualChannelCreated(const std::string& id, const std::string& type,
                                                    const Ice::Current&)
{
    m_state.enterListener("onVirtualChannelCreated");
    m_log.write("onVirtualChannelCreated " + id + " " + type);
    // The queued work may run after this call has returned, so it holds its own copies of the
    // callback and the id.
    auto created = m_channelCreated;
    m_state.post([created, id] { created(id); });
}

void SampleSessionListener::onVirtualChannelDestroyed(const std::string& id, const Ice::Current&)
{
    m_state.enterListener("onVirtualChannelDestroyed");
    m_log.write("onVirtualChannelDestroyed " + id);
}

} // namespace SamplePlugin
