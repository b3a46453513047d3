/*
 * Answers the session's create operations from a map of operation name to device proxy, which
 * tests fill through setDevice. Each create method only picks the proxy type and calls created(),
 * which finds the entry by the name of the running operation and lets the scripts have the last
 * word. One mutex guards both the map and the list of requested channel types, since test threads
 * and Ice dispatch threads use them concurrently.
 */
#include "support/ScriptedSenderSession.h"

namespace QxTest {

ScriptedSenderSession::ScriptedSenderSession(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceFactoryT(std::move(scripts), "SenderSessionIce")
{
}

// A later call for the same operation replaces the proxy for requests that follow; proxies already
// handed out are unaffected.
void ScriptedSenderSession::setDevice(const std::string& createOperation, const Ice::ObjectPrx& device)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    m_devices[createOperation] = device;
}

// Returns a copy taken under the lock, so the caller can walk it while further requests arrive.
std::vector<std::string> ScriptedSenderSession::channelTypes() const
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    return m_channelTypes;
}

// Takes the key from the request: during a "createPenDevice" call it looks up "createPenDevice".
// With no entry, device stays null and the cast passes null on.
template <class Prx> Prx ScriptedSenderSession::created(const Ice::Current& current) const
{
    Ice::ObjectPrx device;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        auto found = m_devices.find(current.operation);
        if (found != m_devices.end()) {
            device = found->second;
        }
    }
    // Runs after the lock is released, so a slow answer cannot block setDevice or other create
    // calls.
    return scripts()->answer(current, Prx::uncheckedCast(device));
}

KvrCore::NullVirtualDeviceSessionIceIntfPrx
ScriptedSenderSession::createVirtualNullDevice(const Ice::Current& current)
{
    return created<KvrCore::NullVirtualDeviceSessionIceIntfPrx>(current);
}

KvrAudio::VirtualAudioDeviceSessionIceIntfPrx
ScriptedSenderSession::createVirtualAudioDevice(const Ice::Current& current)
{
    return created<KvrAudio::VirtualAudioDeviceSessionIceIntfPrx>(current);
}

KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx
ScriptedSenderSession::createPhysicalMicDevice(const Ice::Current& current)
{
    // ScriptedSender sets no device for this operation, so the default answer is null until a test
    // calls setDevice.
    return created<KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx>(current);
}

KvrKeybdMouse::KeybdMouseSessionIceIntfPrx
ScriptedSenderSession::createKeybdMouseDevice(const Ice::Current& current)
{
    return created<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(current);
}

KvrPen::PenSenderSessionIceIntfPrx ScriptedSenderSession::createPenDevice(const Ice::Current& current)
{
    return created<KvrPen::PenSenderSessionIceIntfPrx>(current);
}

KvrUsb::VirtualUsbDeviceSessionIceIntfPrx
ScriptedSenderSession::createVirtualUsbDevice(const Ice::Current& current)
{
    return created<KvrUsb::VirtualUsbDeviceSessionIceIntfPrx>(current);
}

KvrClipboard::ClipboardDeviceSessionIceIntfPrx
ScriptedSenderSession::createClipboardDevice(const Ice::Current& current)
{
    return created<KvrClipboard::ClipboardDeviceSessionIceIntfPrx>(current);
}

KvrCore::VirtualChannelSessionIceIntfPrx
ScriptedSenderSession::createVirtualChannel(const std::string& channelType, const Ice::Current& current)
{
    {
        // The inner scope must end before created(), which locks the same non-recursive mutex. The
        // type is recorded first, so it stays in the list even if the answer raises.
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        m_channelTypes.push_back(channelType);
    }
    return created<KvrCore::VirtualChannelSessionIceIntfPrx>(current);
}

Smartcard::ISmartcardBusTransportPrx
ScriptedSenderSession::createSmartcardBusTransport(const Ice::Current& current)
{
    return created<Smartcard::ISmartcardBusTransportPrx>(current);
}

} // namespace QxTest
