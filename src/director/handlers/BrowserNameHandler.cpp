#include "director/handlers/BrowserNameHandler.h"

namespace Receiver {

BrowserNameHandler::BrowserNameHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
