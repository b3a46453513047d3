#include "director/handlers/ImageCodecIsMutableHandler.h"

namespace Receiver {

ImageCodecIsMutableHandler::ImageCodecIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void ImageCodecIsMutableHandler::slotEnableUi(bool on)
{
    enableUi(on);
}

} // namespace Receiver
