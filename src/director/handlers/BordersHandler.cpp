#include "director/handlers/BordersHandler.h"

namespace Receiver {

BordersHandler::BordersHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
