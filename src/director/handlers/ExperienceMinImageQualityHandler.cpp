#include "director/handlers/ExperienceMinImageQualityHandler.h"

namespace Receiver {

ExperienceMinImageQualityHandler::ExperienceMinImageQualityHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
