#include "muvra/monitor/Monitor.h"

#include "muvra/Framework.h"
#include "muvra/MuvraState.h"
#include "muvra/monitor/State.h"

#include <mutex>

void MuvraMonitor_Callback(int32_t event, void* user)
{
    static_cast<MuvraMonitor::State*>(user)->frameworkEvent(event);
}

namespace MuvraMonitor {

Monitor::Monitor() : m_state(new State)
{
    m_state->construct(false, true, -1, -1, nullptr);
    m_state->setSize(500, 500);
    try {
        _muvraAddMonitor(&MuvraMonitor_Callback, m_state.get());
    } catch (...) {
        m_state->destruct();
        throw;
    }
}

Monitor::~Monitor()
{
    {
        // The framework cannot end between the check and the removal.
        std::lock_guard<Tolm::Mutex> lock(MuvraState::globalMutex());
        if (!m_state->isEnded() && MuvraState::get()) {
            try {
                _muvraRemoveMonitor(&MuvraMonitor_Callback);
            } catch (...) {
            }
        }
    }
    // Outside every framework lock: the window thread may be waiting for one.
    m_state->destruct();
}

void Monitor::show(bool shown)
{
    m_state->show(shown);
}

void Monitor::setSize(int32_t width, int32_t height)
{
    m_state->setSize(width, height);
}

} // namespace MuvraMonitor
