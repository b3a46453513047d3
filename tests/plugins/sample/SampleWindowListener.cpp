/*
 * Funnels the five window callbacks through event(), which passes the deaf gate, logs the
 * callback's name and then queues the same "changed" work for each.
 */
#include "SampleWindowListener.h"

namespace SamplePlugin {

SampleWindowListener::SampleWindowListener(SampleEventLog& log, SampleState& state,
                                           std::function<void()> changed)
    : m_log(log), m_state(state), m_changed(std::move(changed))
{
}

void SampleWindowListener::event(const std::string& name)
{
    m_state.enterListener(name);
    m_log.write(name);
    // One item is queued per event without merging, so three quick resizes run the callback three
    // times.
    m_state.post(m_changed);
}

void SampleWindowListener::onShow(const Ice::Current&)
{
    event("onShow");
}

void SampleWindowListener::onHide(const Ice::Current&)
{
    event("onHide");
}

void SampleWindowListener::onResize(const Ice::Current&)
{
    event("onResize");
}

void SampleWindowListener::onMove(const Ice::Current&)
{
    event("onMove");
}

void SampleWindowListener::onRescale(const Ice::Current&)
{
    event("onRescale");
}

} // namespace SamplePlugin
