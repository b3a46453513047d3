/*
 * Applies one boolean to each display window that the helper returns and stores it under kKey;
 * with no windows, only the stored value matters.
 */
#include "director/handlers/SnapHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IDisplayViewWindow.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

SnapHandler::SnapHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void SnapHandler::updateUi(bool value)
{
    for (IDisplayViewWindow* window : HandlerTargets::displayWindows(m_owner))
        window->setSnapEnabled(value);
}

void SnapHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
