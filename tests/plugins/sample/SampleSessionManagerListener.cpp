/*
 * Logs session events and queues the creation callback on the shared SampleState, so the
 * delivering Ice thread does not run it.
 */
#include "SampleSessionManagerListener.h"

namespace SamplePlugin {

SampleSessionManagerListener::SampleSessionManagerListener(
    SampleEventLog& log, SampleState& state, std::function<void(const std::string&)> sessionCreated)
    : m_log(log), m_state(state), m_sessionCreated(std::move(sessionCreated))
{
}

void SampleSessionManagerListener::onSessionCreated(const std::string& id, const Ice::Current&)
{
    m_state.enterListener("onSessionCreated");
    m_log.write("onSessionCreated " + id);
    // Copied along with the id, because the queued lambda outlives this call and must not depend
    // on its reference parameter.
    auto created = m_sessionCreated;
    m_state.post([created, id] { created(id); });
}

void SampleSessionManagerListener::onSessionDestroyed(const std::string& id, const Ice::Current&)
{
    m_state.enterListener("onSessionDestroyed");
    m_log.write("onSessionDestroyed " + id);
}

} // namespace SamplePlugin
