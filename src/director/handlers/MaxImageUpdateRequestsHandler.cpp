#include "director/handlers/MaxImageUpdateRequestsHandler.h"

namespace Receiver {

MaxImageUpdateRequestsHandler::MaxImageUpdateRequestsHandler(UIDirector* owner) : UIDirectorHandlerInt(owner)
{
}

} // namespace Receiver
