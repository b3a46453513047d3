/*
 * Answers a changed X by calling the window's applyStoredPosition, which takes no argument, so the
 * value given to updateUi goes unused here.
 */
#include "display/handlers/RemoteDisplayWindowXHandler.h"

#include "display/DisplayViewWindow.h"

namespace Receiver {

RemoteDisplayWindowXHandler::RemoteDisplayWindowXHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerInt(window), m_window(window)
{
    setKeyTemplate(kKey);
}

void RemoteDisplayWindowXHandler::updateUi(int)
{
    if (m_window)
        m_window->applyStoredPosition();
}

} // namespace Receiver

#include "moc_RemoteDisplayWindowXHandler.cpp"
