/*
 * Keeps each recorder format the receiver sets in a list that calls from the receiver and the test
 * share under one mutex. An arriving format wakes the waiting test, which reads a copy of the
 * list.
 */
#include "support/ScriptedAudioDevice.h"

namespace QxTest {

ScriptedAudioDevice::ScriptedAudioDevice(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "VirtualAudioDeviceSessionIce", "Audio")
{
}

void ScriptedAudioDevice::setRecorderFormat(Ice::Short channels, Ice::Short bits, Ice::Int sampleRate,
                                            const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_formatsMutex);
    m_formats.push_back(RecorderFormat{channels, bits, sampleRate});
    m_formatsChanged.notify_all();
}

std::vector<RecorderFormat> ScriptedAudioDevice::formats() const
{
    std::lock_guard<std::mutex> lock(m_formatsMutex);
    return m_formats;
}

bool ScriptedAudioDevice::waitForFormats(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_formatsMutex);
    // Counts the formats now in the list: after clearFormats(), a wait for 1 needs a new arrival.
    return m_formatsChanged.wait_for(lock, timeout, [&] { return m_formats.size() >= count; });
}

void ScriptedAudioDevice::clearFormats()
{
    std::lock_guard<std::mutex> lock(m_formatsMutex);
    m_formats.clear();
}

KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx ScriptedAudioDevice::receiverPlayer() const
{
    KvrCore::SessionIceIntfPrx receiver = peer();
    if (!receiver)
        return nullptr;
    // The cast asks nothing of the receiver, so a wrong type would show only at the first call.
    return KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx::uncheckedCast(receiver->ice_twoway());
}

} // namespace QxTest
