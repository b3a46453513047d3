#include "director/handlers/NetworkTimeoutErrorHandler.h"

namespace Receiver {

NetworkTimeoutErrorHandler::NetworkTimeoutErrorHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
