#include "director/handlers/NetworkTimeoutIsMutableHandler.h"

namespace Receiver {

NetworkTimeoutIsMutableHandler::NetworkTimeoutIsMutableHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
