#include "director/handlers/IsMatchReceiverPhysicalDisplaysEnabledHandler.h"

namespace Receiver {

IsMatchReceiverPhysicalDisplaysEnabledHandler::IsMatchReceiverPhysicalDisplaysEnabledHandler(
    UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
