#include "director/handlers/ImageCodecQualityHandler.h"

namespace Receiver {

ImageCodecQualityHandler::ImageCodecQualityHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
