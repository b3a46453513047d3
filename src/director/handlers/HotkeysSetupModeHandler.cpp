#include "director/handlers/HotkeysSetupModeHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

HotkeysSetupModeHandler::HotkeysSetupModeHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void HotkeysSetupModeHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
