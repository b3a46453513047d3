#include "director/handlers/AudioIsMutableHandler.h"

namespace Receiver {

AudioIsMutableHandler::AudioIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
