/*
 * Passes the enable state unchanged to the stats group of the settings panel, and does nothing
 * when there is no panel.
 */
#include "director/handlers/StatsIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

StatsIsMutableHandler::StatsIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void StatsIsMutableHandler::enableUi(bool enabled)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableStatsSettingsUi(enabled);
}

} // namespace Receiver
