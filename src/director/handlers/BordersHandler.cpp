/*
 * Carries one bool between the stored setting and the display windows: updateUi and enableUi push
 * it to each window the director lists, and updateProperty writes it back. A null director gives
 * an empty list, so both loops then do nothing.
 */
#include "director/handlers/BordersHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IDisplayViewWindow.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

BordersHandler::BordersHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void BordersHandler::updateUi(bool value)
{
    for (IDisplayViewWindow* window : HandlerTargets::displayWindows(m_owner))
        window->setBorders(value);
}

void BordersHandler::enableUi(bool enabled)
{
    for (IDisplayViewWindow* window : HandlerTargets::displayWindows(m_owner))
        window->setBordersButtonEnabled(enabled);
}

void BordersHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
