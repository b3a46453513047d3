#include "director/handlers/IsAlwaysPromptCredentialsEnabledHandler.h"

namespace Receiver {

IsAlwaysPromptCredentialsEnabledHandler::IsAlwaysPromptCredentialsEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
