#include "director/handlers/ParentProcessIdHandler.h"

namespace Receiver {

ParentProcessIdHandler::ParentProcessIdHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

} // namespace Receiver
