#include "director/handlers/ExperienceMinUpdateRateHandler.h"

namespace Receiver {

ExperienceMinUpdateRateHandler::ExperienceMinUpdateRateHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
