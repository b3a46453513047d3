#include "director/handlers/ClipboardIsMutableHandler.h"

namespace Receiver {

ClipboardIsMutableHandler::ClipboardIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
