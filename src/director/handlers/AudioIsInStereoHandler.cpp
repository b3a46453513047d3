/*
 * Links the stereo setting to its box and to the audio of every session. Without an output device
 * the box shows off, but updateDomain still passes the real value on, so display and sessions can
 * differ.
 */
#include "director/handlers/AudioIsInStereoHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IAudioSubSession.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/AvailableGroupEnable.h"

namespace Receiver {

AudioIsInStereoHandler::AudioIsInStereoHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void AudioIsInStereoHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setAudioInStereo(m_owner->isAudioOutputDeviceAvailable() && value);
}

void AudioIsInStereoHandler::enableUi(bool enabled)
{
    // The result is optional: when it is empty, the box keeps its current enabled state.
    const std::optional<bool> on =
        availableGroupEnable(m_owner->isAudioOutputDeviceAvailable(), "Audio.IsMutable", enabled);
    ISettingsPanel* panel = m_owner->settingsPanel();
    if (on && panel)
        panel->enableAudioInStereoUi(*on);
}

void AudioIsInStereoHandler::updateDomain(bool value)
{
    // Stereo applies to each session whether or not it has the focus.
    for (const std::shared_ptr<IAudioSubSession>& audio : m_owner->audioSessions())
        audio->setStereo(value);
}

void AudioIsInStereoHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
