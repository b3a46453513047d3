#include "director/handlers/ExperienceIsMutableHandler.h"

namespace Receiver {

ExperienceIsMutableHandler::ExperienceIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
