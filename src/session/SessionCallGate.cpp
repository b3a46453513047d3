/*
 * Counts the calls inside the session so that close can wait for zero. enter and close take the
 * same mutex, so a pass is either counted before the closing and waited for, or comes back empty.
 */
#include "session/SessionCallGate.h"

#include "core/Log.h"

namespace Receiver {

SessionCallGate::SessionCallGate(IReceiverSession& session) : m_session(&session) {}

SessionCallGate::Pass::Pass(Pass&& other) noexcept : m_gate(other.m_gate), m_session(other.m_session)
{
    // Emptied so that only the new pass calls leave; otherwise one enter would be counted out
    // twice.
    other.m_gate = nullptr;
    other.m_session = nullptr;
}

SessionCallGate::Pass::~Pass()
{
    if (m_session)
        m_gate->leave();
}

SessionCallGate::Pass SessionCallGate::enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty pass is not counted, and its destructor does not call leave.
    if (m_closed)
        return Pass(this, nullptr);
    ++m_inside;
    return Pass(this, m_session);
}

void SessionCallGate::leave()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_inside == 0)
        m_left.notify_all();
}

void SessionCallGate::close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closed = true;
    if (m_inside > 0)
        QX_LOG_DEBUG("SessionCallGate::close: waiting for " << m_inside
                                                            << " call(s) of the call-back servant to leave the session");
    m_left.wait(lock, [this] { return m_inside == 0; });
}

bool SessionCallGate::isClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

} // namespace Receiver
