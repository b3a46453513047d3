/*
 * Records pen events and the registered receiver in memory, where a test can read copies while
 * calls still arrive; one mutex guards all three fields. Version queries and registration return
 * defaults that the scripts may replace.
 */
#include "support/ScriptedPenSession.h"

namespace QxTest {

ScriptedPenSession::ScriptedPenSession(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "PenSenderSessionIce", "Pen")
{
}

void ScriptedPenSession::handleDeviceEvent(const KvrPen::IDeviceEvent& deviceEvent, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_penMutex);
    m_deviceEvents.push_back(deviceEvent);
}

void ScriptedPenSession::handleInputEvent(const KvrPen::IInputEvent& inputEvent, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_penMutex);
    m_inputEvents.push_back(inputEvent);
}

Ice::Int ScriptedPenSession::getPenInterfaceVersion(const Ice::Current& current)
{
    return scripts()->answer(current, Ice::Int(1));
}

Ice::Int ScriptedPenSession::getPenLibraryVersion(const Ice::Current& current)
{
    return scripts()->answer(current, Ice::Int(1));
}

bool ScriptedPenSession::registerReceiver(const Ice::Identity& receiver, Ice::Int, Ice::Int,
                                          const Ice::Current& current)
{
    // Without a connection there is nothing to bind to: the earlier receiver stays and the default
    // answer is false. The proxy is made before locking, so the mutex covers just the assignment.
    if (current.con) {
        Ice::ObjectPrx bound = current.con->createProxy(receiver);
        std::lock_guard<std::mutex> lock(m_penMutex);
        m_receiver = bound;
    }
    // A script changes the returned value, not whether the receiver was stored.
    return scripts()->answer(current, static_cast<bool>(current.con));
}

std::vector<KvrPen::IDeviceEvent> ScriptedPenSession::deviceEvents() const
{
    std::lock_guard<std::mutex> lock(m_penMutex);
    return m_deviceEvents;
}

std::vector<KvrPen::IInputEvent> ScriptedPenSession::inputEvents() const
{
    std::lock_guard<std::mutex> lock(m_penMutex);
    return m_inputEvents;
}

Ice::ObjectPrx ScriptedPenSession::receiver() const
{
    std::lock_guard<std::mutex> lock(m_penMutex);
    return m_receiver;
}

} // namespace QxTest
