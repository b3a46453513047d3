/*
 * Reads and sets the volume and mute of a single ALSA playback element. The constructor proves
 * that the control and element are usable, or throws. Later calls look the element up again by
 * name, and the getters refresh the mixer first. Calls answer 0 for success and 1 for failure.
 */
#include "devices/VistaMixer.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "devices/AlsaSimpleMixer.h"

namespace KvrAudio {

namespace {

const char* const kDefaultMixerControl = "default";
const char* const MasterElement = "Master";

// Being [[noreturn]], it lets the constructor continue as if each check had passed.
[[noreturn]] void fail(const char* message)
{
    QX_LOG_ERROR(message);
    throw Utilities::Exception(message);
}

} // namespace

VistaMixer::VistaMixer() : VistaMixer(kDefaultMixerControl) {}

// Each step needs the one before: an open mixer, then the attached control, then the element. If a
// step throws, the unique_ptr member frees the mixer.
VistaMixer::VistaMixer(const std::string& control) : m_mixer(new AlsaSimpleMixer())
{
    if (!m_mixer->isOpen()) {
        fail("VistaMixer::ctor: CoCreateInstance failed");
    }
    if (m_mixer->attach(control) < 0) {
        fail("VistaMixer::ctor: GetDefaultAudioEndpoint failed");
    }
    snd_mixer_elem_t* master = m_mixer->element(MasterElement);
    // A mute switch is not required here; without one, only getMute and setMute answer 1.
    if (master == nullptr || !AlsaSimpleMixer::hasVolume(master, AlsaSimpleMixer::Direction::Playback)) {
        fail("VistaMixer::ctor: activate IAudioEndpointVolume failed");
    }
}

// Defined here because the header only forward-declares AlsaSimpleMixer, and unique_ptr needs the
// complete type to delete it.
VistaMixer::~VistaMixer() = default;

int VistaMixer::setPlaybackMixerMode(int /*mode*/)
{
    return 1;
}

int VistaMixer::setRecordingMixerMode(int /*mode*/)
{
    return 1;
}

// The result goes through a local, so *volume changes only on success. getSystemVolume relies on
// this for its default.
int VistaMixer::getVolume(unsigned line, double* volume)
{
    if (line != 0 || volume == nullptr) {
        return 1;
    }
    double value = 0.0;
    // Picks up changes made to the element outside this object before it is read.
    m_mixer->refresh();
    snd_mixer_elem_t* master = m_mixer->element(MasterElement);
    if (master == nullptr ||
        AlsaSimpleMixer::getVolume(master, AlsaSimpleMixer::Direction::Playback, &value) < 0) {
        QX_LOG_DEBUG("VistaMixer::getVolume: error obtaining volume");
        return 1;
    }
    *volume = value;
    return 0;
}

int VistaMixer::setVolume(unsigned line, double volume)
{
    if (line != 0) {
        return 1;
    }
    // The endpoint takes the level in single precision.
    const float level = static_cast<float>(volume);
    snd_mixer_elem_t* master = m_mixer->element(MasterElement);
    if (master == nullptr ||
        AlsaSimpleMixer::setVolume(master, AlsaSimpleMixer::Direction::Playback, level) < 0) {
        QX_LOG_DEBUG("VistaMixer::getVolume: error setting volume");
        return 1;
    }
    return 0;
}

// The ALSA switch has the opposite sense to mute: switch on gives 0, switch off gives 1. *muted is
// left alone on failure.
int VistaMixer::getMute(unsigned line, int* muted)
{
    if (line != 0 || muted == nullptr) {
        return 1;
    }
    bool on = true;
    m_mixer->refresh();
    snd_mixer_elem_t* master = m_mixer->element(MasterElement);
    if (master == nullptr || !AlsaSimpleMixer::hasSwitch(master, AlsaSimpleMixer::Direction::Playback) ||
        AlsaSimpleMixer::getSwitch(master, AlsaSimpleMixer::Direction::Playback, &on) < 0) {
        QX_LOG_DEBUG("VistaMixer::getMute: error obtaining mute");
        return 1;
    }
    *muted = on ? 0 : 1;
    return 0;
}

// Zero turns the playback switch on; any other value, such as 1 or 5, turns it off. The volume
// level is not touched.
int VistaMixer::setMute(unsigned line, int muted)
{
    if (line != 0) {
        return 1;
    }
    snd_mixer_elem_t* master = m_mixer->element(MasterElement);
    if (master == nullptr || !AlsaSimpleMixer::hasSwitch(master, AlsaSimpleMixer::Direction::Playback) ||
        AlsaSimpleMixer::setSwitch(master, AlsaSimpleMixer::Direction::Playback, muted == 0) < 0) {
        QX_LOG_DEBUG("VistaMixer::setMute: error setting mute");
        return 1;
    }
    return 0;
}

// This mixer handles playback only, so there is no source to select.
int VistaMixer::selectRecordingSource(unsigned /*line*/)
{
    return 1;
}

} // namespace KvrAudio
