/*
 * Applies the game mode flag to the director's display views through its session services, and
 * stores the flag. Without a director or services updateDomain does nothing; the services are
 * looked up once and serve each view.
 */
#include "director/handlers/HotkeysGameModeHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISessionServices.h"
#include "director/UIDirector.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

HotkeysGameModeHandler::HotkeysGameModeHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void HotkeysGameModeHandler::updateDomain(bool value)
{
    ISessionServices* services = m_owner ? m_owner->sessionServices() : nullptr;
    if (!services)
        return;
    for (QWidget* view : HandlerTargets::displayViews(m_owner))
        services->setViewGameModeEnabled(view, value);
}

void HotkeysGameModeHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
