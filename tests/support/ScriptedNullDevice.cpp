/*
 * Counts greetings received and sends one back through the peer proxy the base class supplies.
 */
#include "support/ScriptedNullDevice.h"

#include <KvrCore/NullPhysicalDeviceSessionIceIntf.h>

namespace QxTest {

ScriptedNullDevice::ScriptedNullDevice(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "NullVirtualDeviceSessionIce", "Null")
{
}

void ScriptedNullDevice::helloWorld(const Ice::Current&)
{
    ++m_greetings;
}

bool ScriptedNullDevice::greetPeer()
{
    KvrCore::SessionIceIntfPrx receiver = peer();
    if (!receiver)
        return false;
    // The unchecked cast makes no remote call; the two-way greeting blocks until the peer replies.
    KvrCore::NullPhysicalDeviceSessionIceIntfPrx::uncheckedCast(receiver->ice_twoway())->helloWorld();
    return true;
}

} // namespace QxTest
