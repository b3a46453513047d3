/*
 * Switches the clipboard group of the settings page: it is enabled only if the clipboard can be
 * redirected and the passed value is true.
 */
#include "director/handlers/ClipboardIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

ClipboardIsMutableHandler::ClipboardIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void ClipboardIsMutableHandler::enableUi(bool enabled)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableClipboardSettingsUi(HandlerTargets::isClipboardAvailable(m_owner) && enabled);
}

} // namespace Receiver
