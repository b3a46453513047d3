#include "director/handlers/AuthenticatorIdHandler.h"

namespace Receiver {

AuthenticatorIdHandler::AuthenticatorIdHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

} // namespace Receiver
