#include "director/handlers/NetworkTimeoutWarningHandler.h"

namespace Receiver {

NetworkTimeoutWarningHandler::NetworkTimeoutWarningHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
