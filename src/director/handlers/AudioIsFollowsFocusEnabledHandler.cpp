/*
 * Links the follow-focus setting to its box and decides which sessions may play. updateDomain
 * combines the setting with "Audio.IsEnabled", read afresh on each call, so following the focus
 * never turns on audio that is switched off.
 */
#include "director/handlers/AudioIsFollowsFocusEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IAudioSubSession.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

AudioIsFollowsFocusEnabledHandler::AudioIsFollowsFocusEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void AudioIsFollowsFocusEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setAudioFollowsFocusEnabled(m_owner->isAudioOutputDeviceAvailable() && value);
}

void AudioIsFollowsFocusEnabledHandler::enableUi(bool enabled)
{
    // All four conditions must hold; with one session there is nothing to choose between, so the
    // box stays disabled.
    const bool on = m_owner->isAudioOutputDeviceAvailable() && getBoolProperty("Audio.IsMutable") &&
                    m_owner->getSessions().size() >= 2 && enabled;
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableAudioFollowsFocusUi(on);
}

void AudioIsFollowsFocusEnabledHandler::updateDomain(bool value)
{
    const bool enabled = getBoolProperty("Audio.IsEnabled");
    if (!value) {
        for (const std::shared_ptr<IAudioSubSession>& audio : m_owner->audioSessions())
            audio->setEnabled(enabled);
        return;
    }
    // A negative id means no window has the focus; each session then keeps its present audio
    // state.
    const int focus = m_owner->audioFocusSessionId();
    if (focus < 0)
        return;
    // Stays null when the focused session is not connected, and the last loop then silences every
    // session. With sessions 1, 2 and 3, focus on 2 and audio on, 2 gets true while 1 and 3 get
    // false.
    std::shared_ptr<IAudioSubSession> focused;
    for (IReceiverSession* session : m_owner->getSessions())
        if (session->getSessionNumber() == focus && session->isConnected())
            focused = m_owner->audioSession(focus);
    if (focused)
        focused->setEnabled(enabled);
    for (const std::shared_ptr<IAudioSubSession>& audio : m_owner->audioSessions())
        if (audio != focused)
            audio->setEnabled(false);
}

void AudioIsFollowsFocusEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
