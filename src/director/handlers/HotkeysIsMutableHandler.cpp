#include "director/handlers/HotkeysIsMutableHandler.h"

namespace Receiver {

HotkeysIsMutableHandler::HotkeysIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
