#include "director/handlers/UsbActiveSessionHandler.h"

namespace Receiver {

UsbActiveSessionHandler::UsbActiveSessionHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
