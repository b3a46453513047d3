/*
 * Passes the flag to the display view as the visibility of its highlight, or does nothing while
 * the window or its view is null; edits go to writeValue.
 */
#include "display/handlers/IsHighlightColorEnabledHandler.h"

#include "display/DisplayView.h"
#include "display/DisplayViewWindow.h"

namespace Receiver {

IsHighlightColorEnabledHandler::IsHighlightColorEnabledHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerBool(window)
{
    setKeyTemplate(kKey);
}

void IsHighlightColorEnabledHandler::updateUi(bool value)
{
    if (DisplayView* view = m_owner ? m_owner->displayView() : nullptr)
        view->setHighlightShown(value);
}

void IsHighlightColorEnabledHandler::updateProperty(bool value)
{
    writeValue(value);
}

} // namespace Receiver
