#include "director/handlers/StatsIsMutableHandler.h"

namespace Receiver {

StatsIsMutableHandler::StatsIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
