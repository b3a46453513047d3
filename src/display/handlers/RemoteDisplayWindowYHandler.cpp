/*
 * Answers a changed Y with the same applyStoredPosition call as the X handler, so a change of
 * either coordinate goes through one path in the window.
 */
#include "display/handlers/RemoteDisplayWindowYHandler.h"

#include "display/DisplayViewWindow.h"

namespace Receiver {

RemoteDisplayWindowYHandler::RemoteDisplayWindowYHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerInt(window), m_window(window)
{
    setKeyTemplate(kKey);
}

void RemoteDisplayWindowYHandler::updateUi(int)
{
    if (m_window)
        m_window->applyStoredPosition();
}

} // namespace Receiver

#include "moc_RemoteDisplayWindowYHandler.cpp"
