/*
 * Links the audio on/off setting to a mute box and to the sessions' audio. The box holds the
 * inverse of the setting, so both updateUi and updateProperty negate, while updateDomain takes the
 * setting's value as it is.
 */
#include "director/handlers/AudioIsEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IAudioSubSession.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/AvailableGroupEnable.h"

namespace Receiver {

AudioIsEnabledHandler::AudioIsEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void AudioIsEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setAudioEnabled(!value);
}

void AudioIsEnabledHandler::enableUi(bool enabled)
{
    // An empty result means the panel's enabled state is left as it was.
    const std::optional<bool> on =
        availableGroupEnable(m_owner->isAudioOutputDeviceAvailable(), "Audio.IsMutable", enabled);
    ISettingsPanel* panel = m_owner->settingsPanel();
    if (on && panel)
        panel->enableAudioEnabledUi(*on);
}

void AudioIsEnabledHandler::updateDomain(bool value)
{
    // With a single session the focus is not consulted, so its audio follows the setting even
    // while its window is unfocused.
    if (m_owner->getSessions().size() == 1) {
        const std::vector<std::shared_ptr<IAudioSubSession>> audio = m_owner->audioSessions();
        if (!audio.empty())
            audio.front()->setEnabled(value);
        return;
    }
    if (getBoolProperty("Audio.IsFollowsFocusEnabled")) {
        const int focus = m_owner->audioFocusSessionId();
        if (focus < 0)
            return;
        if (std::shared_ptr<IAudioSubSession> audio = m_owner->audioSession(focus))
            audio->setEnabled(value);
        return;
    }
    for (const std::shared_ptr<IAudioSubSession>& audio : m_owner->audioSessions())
        audio->setEnabled(value);
}

void AudioIsEnabledHandler::updateProperty(bool value)
{
    // Ticking the mute box passes true and stores false; updateUi then turns false back into a
    // ticked box.
    setBoolProperty(kKey, !value);
}

} // namespace Receiver
