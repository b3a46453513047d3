#include "director/handlers/AudioIsInStereoHandler.h"

namespace Receiver {

AudioIsInStereoHandler::AudioIsInStereoHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
