#include "director/handlers/LogMaxFileSizeHandler.h"

namespace Receiver {

LogMaxFileSizeHandler::LogMaxFileSizeHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
