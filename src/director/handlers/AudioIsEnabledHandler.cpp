#include "director/handlers/AudioIsEnabledHandler.h"

namespace Receiver {

AudioIsEnabledHandler::AudioIsEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
