#include "director/handlers/HotkeysGameModeHandler.h"

namespace Receiver {

HotkeysGameModeHandler::HotkeysGameModeHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
