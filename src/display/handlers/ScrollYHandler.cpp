#include "display/handlers/ScrollYHandler.h"

#include "display/DisplayViewWindow.h"

namespace Receiver {

ScrollYHandler::ScrollYHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerInt(window), m_window(window)
{
    setKeyTemplate(kKey);
}

void ScrollYHandler::updateUi(int)
{
    // The stored position as a whole, lens included; not just this value.
    if (m_window)
        m_window->scrollToStoredPosition();
}

void ScrollYHandler::updateProperty(int value)
{
    writeValue(value);
}

} // namespace Receiver

#include "moc_ScrollYHandler.cpp"
