#include "director/handlers/LogIsMutableHandler.h"

namespace Receiver {

LogIsMutableHandler::LogIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
