#include "director/handlers/IsReduceBandwidthHandler.h"

namespace Receiver {

IsReduceBandwidthHandler::IsReduceBandwidthHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
