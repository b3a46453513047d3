#include "director/handlers/IsGlobalImageUpdateEnabledHandler.h"

namespace Receiver {

IsGlobalImageUpdateEnabledHandler::IsGlobalImageUpdateEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
