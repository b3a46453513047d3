#include "director/handlers/NetworkTimeoutDialogHandler.h"

namespace Receiver {

NetworkTimeoutDialogHandler::NetworkTimeoutDialogHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
