#include "director/handlers/NetworkProxyAddressHandler.h"

namespace Receiver {

NetworkProxyAddressHandler::NetworkProxyAddressHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
