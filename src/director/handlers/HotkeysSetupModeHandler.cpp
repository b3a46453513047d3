/*
 * Stores a boolean setting under its key and overrides nothing that touches the panel or the input
 * systems.
 */
#include "director/handlers/HotkeysSetupModeHandler.h"

#include "app/PropertyAccessors.h"

namespace Receiver {

HotkeysSetupModeHandler::HotkeysSetupModeHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void HotkeysSetupModeHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
