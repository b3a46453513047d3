/*
 * Enables the panel's audio settings only when an output device is available and the incoming flag
 * is true; without a panel it does nothing.
 */
#include "director/handlers/AudioIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

AudioIsMutableHandler::AudioIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void AudioIsMutableHandler::enableUi(bool enabled)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableAudioSettingsUi(m_owner->isAudioOutputDeviceAvailable() && enabled);
}

} // namespace Receiver
