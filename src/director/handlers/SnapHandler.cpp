#include "director/handlers/SnapHandler.h"

namespace Receiver {

SnapHandler::SnapHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
