#include "director/handlers/UsbIsMutableHandler.h"

namespace Receiver {

UsbIsMutableHandler::UsbIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
