/*
 * Maps the flag to one Qt scroll bar policy and gives it to both bars of the window, so they
 * cannot differ after an update; without an owner nothing happens, and edits go to writeValue.
 */
#include "display/handlers/ScrollBarIsEnabledHandler.h"

#include "display/DisplayViewWindow.h"

namespace Receiver {

ScrollBarIsEnabledHandler::ScrollBarIsEnabledHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerBool(window)
{
    setKeyTemplate(kKey);
}

void ScrollBarIsEnabledHandler::updateUi(bool value)
{
    if (!m_owner)
        return;
    const Qt::ScrollBarPolicy policy = value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_owner->setHorizontalScrollBarPolicy(policy);
    m_owner->setVerticalScrollBarPolicy(policy);
}

void ScrollBarIsEnabledHandler::updateProperty(bool value)
{
    writeValue(value);
}

} // namespace Receiver
