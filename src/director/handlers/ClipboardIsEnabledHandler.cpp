#include "director/handlers/ClipboardIsEnabledHandler.h"

namespace Receiver {

ClipboardIsEnabledHandler::ClipboardIsEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
