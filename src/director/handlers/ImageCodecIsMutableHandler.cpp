#include "director/handlers/ImageCodecIsMutableHandler.h"

namespace Receiver {

ImageCodecIsMutableHandler::ImageCodecIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
