/*
 * Passes the fixed authentication failure text to Utilities::Exception, so throwing code supplies
 * no message.
 */
#include "app/SessionAuthenticationException.h"

namespace KvrEs {

SessionAuthenticationException::SessionAuthenticationException() : Utilities::Exception("Authenticating the Enterprise Service Session failed!")
{
}

SessionAuthenticationException::~SessionAuthenticationException() = default;

} // namespace KvrEs
