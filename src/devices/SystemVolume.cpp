/*
 * Keeps one mixer for the whole process, creates it on first use and routes volume reads and
 * writes to it. The slot and its mutex are reached through accessor functions, and the mutex
 * guards the slot, not the mixer calls. Callers work on their own shared_ptr copy, so a mixer
 * released meanwhile lives until their call ends.
 */
#include "devices/SystemVolume.h"

#include "core/WinSystemSoftwareInfo.h"
#include "devices/Mixer.h"
#include "devices/VistaMixer.h"

#include <mutex>

namespace KvrAudio {

namespace {

// A function-local static is built at first use, so it is ready even for calls made during static
// initialisation.
std::mutex& systemMixerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IMixer>& systemMixerSlot()
{
    static std::shared_ptr<IMixer> mixer;
    return mixer;
}

bool hasEndpointVolume()
{
    static const bool endpoint = [] {
        Utilities::WinSystemSoftwareInfo info;
        return info.isOSVersionGreaterOrEqualThan("6.0");
    }();
    return endpoint;
}

// The process-wide mixer, made now when there is none; empty when that fails.
std::shared_ptr<IMixer> ensureSystemMixer()
{
    // Held while the mixer is made, so two first callers cannot create two.
    std::lock_guard<std::mutex> lock(systemMixerMutex());
    std::shared_ptr<IMixer>& mixer = systemMixerSlot();
    if (!mixer) {
        try {
            mixer = createMixer();
        } catch (...) {
            // The slot stays empty after a failure, so the next call tries again.
            mixer.reset();
        }
    }
    return mixer;
}

} // namespace

std::shared_ptr<IMixer> createMixer()
{
    if (hasEndpointVolume()) {
        return std::make_shared<VistaMixer>();
    }
    return std::make_shared<Mixer>();
}

double getSystemVolume()
{
    const std::shared_ptr<IMixer> mixer = ensureSystemMixer();
    // Preset because VistaMixer leaves the output untouched when a read fails; the caller then
    // gets 1.0.
    double volume = 1.0;
    if (mixer) {
        mixer->getVolume(0, &volume);
    }
    return volume;
}

void setSystemVolume(double volume)
{
    const std::shared_ptr<IMixer> mixer = ensureSystemMixer();
    if (mixer) {
        mixer->setVolume(0, volume);
    }
}

std::shared_ptr<IMixer> systemMixer()
{
    std::lock_guard<std::mutex> lock(systemMixerMutex());
    return systemMixerSlot();
}

void releaseSystemMixer()
{
    std::shared_ptr<IMixer> released;
    {
        std::lock_guard<std::mutex> lock(systemMixerMutex());
        // Swapping moves the mixer out under the lock, while its destructor runs after the inner
        // block, with the mutex free.
        released.swap(systemMixerSlot());
    }
}

} // namespace KvrAudio
