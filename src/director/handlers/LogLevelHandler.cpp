#include "director/handlers/LogLevelHandler.h"

namespace Receiver {

LogLevelHandler::LogLevelHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
