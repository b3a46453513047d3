/*
 * Sets the key template and passes edits to writeValue, with no updateUi of its own.
 */
#include "display/handlers/LensIsEnabledHandler.h"

namespace Receiver {

LensIsEnabledHandler::LensIsEnabledHandler(DisplayViewWindow* window) : DisplayViewWindowHandlerBool(window)
{
    setKeyTemplate(kKey);
}

void LensIsEnabledHandler::updateProperty(bool value)
{
    writeValue(value);
}

} // namespace Receiver
