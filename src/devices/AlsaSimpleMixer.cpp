/*
 * Wraps one ALSA mixer handle and reads and sets its simple elements. The object owns the handle
 * from construction to destruction; attach must succeed before element or elements can find
 * anything, and refresh brings values up to date afterwards. The static methods need only an
 * element and a direction, which picks ALSA's playback or capture call. Elements belong to the
 * mixer, so their pointers must not outlive it.
 */
#include "devices/AlsaSimpleMixer.h"

#include <alsa/asoundlib.h>

#include <cmath>

namespace KvrAudio {

namespace {

bool isPlayback(AlsaSimpleMixer::Direction direction)
{
    return direction == AlsaSimpleMixer::Direction::Playback;
}

// An empty range such as 0..0 is turned into -EINVAL, which keeps getVolume from dividing by zero.
int volumeRange(snd_mixer_elem_t* element, AlsaSimpleMixer::Direction direction, long* low, long* high)
{
    int rc = isPlayback(direction) ? snd_mixer_selem_get_playback_volume_range(element, low, high)
                                   : snd_mixer_selem_get_capture_volume_range(element, low, high);
    if (rc == 0 && *high <= *low) {
        rc = -EINVAL;
    }
    return rc;
}

} // namespace

// A constructor cannot return the failure, so the code is kept for openError and attach, and a
// null handle tells the other methods that there is no mixer.
AlsaSimpleMixer::AlsaSimpleMixer()
{
    m_openError = snd_mixer_open(&m_mixer, 0);
    if (m_openError < 0) {
        m_mixer = nullptr;
    }
}

AlsaSimpleMixer::~AlsaSimpleMixer()
{
    if (m_mixer != nullptr) {
        snd_mixer_close(m_mixer);
    }
}

int AlsaSimpleMixer::attach(const std::string& control)
{
    if (m_mixer == nullptr) {
        return m_openError < 0 ? m_openError : -ENODEV;
    }
    int rc = snd_mixer_attach(m_mixer, control.c_str());
    if (rc < 0) {
        return rc;
    }
    // Registration has to precede loading, because the simple element class builds the elements
    // from the control's raw controls as they are loaded.
    rc = snd_mixer_selem_register(m_mixer, nullptr, nullptr);
    if (rc < 0) {
        return rc;
    }
    return snd_mixer_load(m_mixer);
}

// ALSA answers the number of events handled, so success can be above 0.
int AlsaSimpleMixer::refresh()
{
    return m_mixer != nullptr ? snd_mixer_handle_events(m_mixer) : -ENODEV;
}

snd_mixer_elem_t* AlsaSimpleMixer::element(const std::string& name) const
{
    if (m_mixer == nullptr) {
        return nullptr;
    }
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    // Elements may share a name and differ by index, so the search needs both. The id lives on
    // this function's stack and is not kept.
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name.c_str());
    return snd_mixer_find_selem(m_mixer, id);
}

// Gives the elements in ALSA's own order; the list is empty without a handle or before anything is
// loaded.
std::vector<snd_mixer_elem_t*> AlsaSimpleMixer::elements() const
{
    std::vector<snd_mixer_elem_t*> result;
    if (m_mixer == nullptr) {
        return result;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e != nullptr; e = snd_mixer_elem_next(e)) {
        result.push_back(e);
    }
    return result;
}

std::string AlsaSimpleMixer::name(snd_mixer_elem_t* element)
{
    const char* text = snd_mixer_selem_get_name(element);
    return text != nullptr ? std::string(text) : std::string();
}

bool AlsaSimpleMixer::hasVolume(snd_mixer_elem_t* element, Direction direction)
{
    return isPlayback(direction) ? snd_mixer_selem_has_playback_volume(element) != 0
                                 : snd_mixer_selem_has_capture_volume(element) != 0;
}

bool AlsaSimpleMixer::hasSwitch(snd_mixer_elem_t* element, Direction direction)
{
    return isPlayback(direction) ? snd_mixer_selem_has_playback_switch(element) != 0
                                 : snd_mixer_selem_has_capture_switch(element) != 0;
}

// Raw 48 in a range of 0..64 gives 0.75. The output is written only on success.
int AlsaSimpleMixer::getVolume(snd_mixer_elem_t* element, Direction direction, double* fraction)
{
    long low = 0;
    long high = 0;
    int rc = volumeRange(element, direction, &low, &high);
    if (rc < 0) {
        return rc;
    }
    long value = 0;
    // A mono element's single channel has the same number as front left, so this works for it too.
    rc = isPlayback(direction)
             ? snd_mixer_selem_get_playback_volume(element, SND_MIXER_SCHN_FRONT_LEFT, &value)
             : snd_mixer_selem_get_capture_volume(element, SND_MIXER_SCHN_FRONT_LEFT, &value);
    if (rc < 0) {
        return rc;
    }
    *fraction = static_cast<double>(value - low) / static_cast<double>(high - low);
    return 0;
}

int AlsaSimpleMixer::setVolume(snd_mixer_elem_t* element, Direction direction, double fraction)
{
    long low = 0;
    long high = 0;
    int rc = volumeRange(element, direction, &low, &high);
    if (rc < 0) {
        return rc;
    }
    // The comparison is negated because comparisons with NaN are false; NaN thus becomes 0 and
    // does not reach lround.
    if (!(fraction > 0.0)) { // NaN too
        fraction = 0.0;
    } else if (fraction > 1.0) {
        fraction = 1.0;
    }
    // On a range of 0..31, 0.5 gives 15.5 and is set as 16.
    const long value = low + std::lround(fraction * static_cast<double>(high - low));
    return isPlayback(direction) ? snd_mixer_selem_set_playback_volume_all(element, value)
                                 : snd_mixer_selem_set_capture_volume_all(element, value);
}

int AlsaSimpleMixer::getSwitch(snd_mixer_elem_t* element, Direction direction, bool* on)
{
    int value = 0;
    const int rc = isPlayback(direction)
                       ? snd_mixer_selem_get_playback_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &value)
                       : snd_mixer_selem_get_capture_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &value);
    if (rc < 0) {
        return rc;
    }
    *on = value != 0;
    return 0;
}

// On lets sound pass in either direction, so a caller that thinks in mute passes the opposite.
int AlsaSimpleMixer::setSwitch(snd_mixer_elem_t* element, Direction direction, bool on)
{
    return isPlayback(direction) ? snd_mixer_selem_set_playback_switch_all(element, on ? 1 : 0)
                                 : snd_mixer_selem_set_capture_switch_all(element, on ? 1 : 0);
}

} // namespace KvrAudio
