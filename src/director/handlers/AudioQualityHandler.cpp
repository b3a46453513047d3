/*
 * Links the audio quality setting to its panel control and to the audio of every session, and
 * stores the user's choice unchanged.
 */
#include "director/handlers/AudioQualityHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IAudioSubSession.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/AvailableGroupEnable.h"

namespace Receiver {

AudioQualityHandler::AudioQualityHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void AudioQualityHandler::updateUi(int value)
{
    // Without an output device the panel shows 0, while the stored setting is untouched: a stored
    // 2 is displayed as 0, yet updateDomain still hands 2 to the sessions.
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setAudioQuality(m_owner->isAudioOutputDeviceAvailable() ? value : 0);
}

void AudioQualityHandler::enableUi(bool enabled)
{
    const std::optional<bool> on =
        availableGroupEnable(m_owner->isAudioOutputDeviceAvailable(), "Audio.IsMutable", enabled);
    ISettingsPanel* panel = m_owner->settingsPanel();
    // Nothing is changed when the result is empty or there is no panel.
    if (on && panel)
        panel->enableAudioQualityUi(*on);
}

void AudioQualityHandler::updateDomain(int value)
{
    for (const std::shared_ptr<IAudioSubSession>& audio : m_owner->audioSessions())
        audio->setQuality(value);
}

void AudioQualityHandler::updateProperty(int value)
{
    setIntProperty(kKey, value);
}

} // namespace Receiver
