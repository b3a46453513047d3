/*
 * Only forwards the owner to the base class, whose behaviour it leaves unchanged.
 */
#include "director/handlers/NetworkDisconnectWarningGuiHandler.h"

namespace Receiver {

NetworkDisconnectWarningGuiHandler::NetworkDisconnectWarningGuiHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
