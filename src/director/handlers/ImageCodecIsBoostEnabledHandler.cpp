#include "director/handlers/ImageCodecIsBoostEnabledHandler.h"

namespace Receiver {

ImageCodecIsBoostEnabledHandler::ImageCodecIsBoostEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
