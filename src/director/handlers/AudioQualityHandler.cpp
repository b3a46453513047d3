#include "director/handlers/AudioQualityHandler.h"

namespace Receiver {

AudioQualityHandler::AudioQualityHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
