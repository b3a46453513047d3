#include "director/handlers/IsMatchReceiverResolutionEnabledHandler.h"

namespace Receiver {

IsMatchReceiverResolutionEnabledHandler::IsMatchReceiverResolutionEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
