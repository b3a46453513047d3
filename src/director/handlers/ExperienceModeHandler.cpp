#include "director/handlers/ExperienceModeHandler.h"

namespace Receiver {

ExperienceModeHandler::ExperienceModeHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
