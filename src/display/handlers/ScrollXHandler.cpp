#include "display/handlers/ScrollXHandler.h"

#include "display/DisplayViewWindow.h"

namespace Receiver {

ScrollXHandler::ScrollXHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerInt(window), m_window(window)
{
    setKeyTemplate(kKey);
}

void ScrollXHandler::updateUi(int)
{
    // The stored position as a whole, lens included; not just this value.
    if (m_window)
        m_window->scrollToStoredPosition();
}

void ScrollXHandler::updateProperty(int value)
{
    writeValue(value);
}

} // namespace Receiver

#include "moc_ScrollXHandler.cpp"
