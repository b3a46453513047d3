#include "director/handlers/LogIsFileLoggerEnabledHandler.h"

namespace Receiver {

LogIsFileLoggerEnabledHandler::LogIsFileLoggerEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
