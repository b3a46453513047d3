/*
 * Asks the owning window, if there is one, for showAtStoredPosition and leaves the new value
 * unused; edits take the other way, through updateProperty to writeValue.
 */
#include "display/handlers/IsRemoteDisplayWindowVisibleHandler.h"

#include "display/DisplayViewWindow.h"

namespace Receiver {

IsRemoteDisplayWindowVisibleHandler::IsRemoteDisplayWindowVisibleHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerBool(window)
{
    setKeyTemplate(kKey);
}

void IsRemoteDisplayWindowVisibleHandler::updateUi(bool)
{
    if (m_owner)
        m_owner->showAtStoredPosition();
}

void IsRemoteDisplayWindowVisibleHandler::updateProperty(bool value)
{
    writeValue(value);
}

} // namespace Receiver
