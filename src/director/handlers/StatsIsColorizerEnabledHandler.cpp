/*
 * Spreads the colorizer switch over three places: the settings panel, the display views and the
 * property store. The panel steps are skipped without a panel, and the view step without session
 * services.
 */
#include "director/handlers/StatsIsColorizerEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISessionServices.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

StatsIsColorizerEnabledHandler::StatsIsColorizerEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void StatsIsColorizerEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setColorizerEnabled(value);
}

void StatsIsColorizerEnabledHandler::enableUi(bool enabled)
{
    // While the stats settings are immutable the control keeps its present state, even if the call
    // asks to disable it.
    if (!getBoolProperty("Stats.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableColorizerUi(enabled);
}

void StatsIsColorizerEnabledHandler::updateDomain(bool value)
{
    ISessionServices* services = m_owner ? m_owner->sessionServices() : nullptr;
    if (!services)
        return;
    // The setting is applied view by view through the services, not through the sessions.
    for (QWidget* view : HandlerTargets::displayViews(m_owner))
        services->setViewColorizerEnabled(view, value);
}

void StatsIsColorizerEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
