#include "director/handlers/MenubarHandler.h"

namespace Receiver {

MenubarHandler::MenubarHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
