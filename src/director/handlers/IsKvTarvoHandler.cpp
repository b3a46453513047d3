#include "director/handlers/IsKvTarvoHandler.h"

namespace Receiver {

IsKvTarvoHandler::IsKvTarvoHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

} // namespace Receiver
