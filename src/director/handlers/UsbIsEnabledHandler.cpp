#include "director/handlers/UsbIsEnabledHandler.h"

namespace Receiver {

UsbIsEnabledHandler::UsbIsEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
