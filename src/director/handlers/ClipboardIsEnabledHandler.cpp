/*
 * Links the clipboard switch on the settings page with the clipboard sub-sessions and the stored
 * setting. Both UI methods also ask whether the clipboard can be redirected, while updateDomain
 * passes the value on without that check.
 */
#include "director/handlers/ClipboardIsEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IClipboardSubSession.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

ClipboardIsEnabledHandler::ClipboardIsEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void ClipboardIsEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setClipboardEnabled(HandlerTargets::isClipboardAvailable(m_owner) && value);
}

void ClipboardIsEnabledHandler::enableUi(bool enabled)
{
    ISettingsPanel* panel = HandlerTargets::panel(m_owner);
    if (!panel)
        return;
    // Tested before the group lock, so the widget goes off even while Clipboard.IsMutable is
    // false.
    if (!HandlerTargets::isClipboardAvailable(m_owner)) {
        panel->enableClipboardEnabledUi(false);
        return;
    }
    // With the group locked the widget is left as it is, not switched off here.
    if (getBoolProperty("Clipboard.IsMutable"))
        panel->enableClipboardEnabledUi(enabled);
}

void ClipboardIsEnabledHandler::updateDomain(bool value)
{
    for (const std::shared_ptr<IClipboardSubSession>& clipboard : HandlerTargets::clipboardSessions(m_owner))
        clipboard->setEnabled(value);
}

void ClipboardIsEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
