/*
 * Applies a boolean to the menu bar of every display window and stores it; with no windows,
 * updateUi does nothing.
 */
#include "director/handlers/MenubarHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IDisplayViewWindow.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

MenubarHandler::MenubarHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void MenubarHandler::updateUi(bool value)
{
    for (IDisplayViewWindow* window : HandlerTargets::displayWindows(m_owner))
        window->setMenubarEnabled(value);
}

void MenubarHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
