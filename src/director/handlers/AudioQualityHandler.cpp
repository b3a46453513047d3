#include "director/handlers/AudioQualityHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IAudioSubSession.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

AudioQualityHandler::AudioQualityHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void AudioQualityHandler::updateUi(int value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setAudioQuality(m_owner->isAudioOutputDeviceAvailable() ? value : 0);
}

void AudioQualityHandler::enableUi(bool enabled)
{
    if (!m_owner->isAudioOutputDeviceAvailable())
        enabled = false;
    else if (!getBoolProperty("Audio.IsMutable"))
        return;
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableAudioQualityUi(enabled);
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
