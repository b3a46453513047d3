/*
 * Handles the receiver's shutDown call by logging it, then asking the shared state to end the run.
 */
#include "SamplePluginObject.h"

namespace SamplePlugin {

SamplePluginObject::SamplePluginObject(SampleEventLog& log, SampleState& state) : m_log(log), m_state(state)
{
}

void SamplePluginObject::shutDown(const Ice::Current&)
{
    m_state.enterListener("shutDown");
    m_log.write("shutDown");
    m_state.requestShutdown();
}

} // namespace SamplePlugin
