#include "director/handlers/LogFilenameHandler.h"

namespace Receiver {

LogFilenameHandler::LogFilenameHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
