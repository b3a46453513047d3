#include "director/handlers/NetworkProxyPortHandler.h"

namespace Receiver {

NetworkProxyPortHandler::NetworkProxyPortHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
