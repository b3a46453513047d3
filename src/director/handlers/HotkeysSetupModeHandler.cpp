#include "director/handlers/HotkeysSetupModeHandler.h"

namespace Receiver {

HotkeysSetupModeHandler::HotkeysSetupModeHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
