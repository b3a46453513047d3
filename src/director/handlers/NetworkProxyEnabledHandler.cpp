#include "director/handlers/NetworkProxyEnabledHandler.h"

namespace Receiver {

NetworkProxyEnabledHandler::NetworkProxyEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
