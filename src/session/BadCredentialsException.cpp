/*
 * Hands the base class a fixed text; the type itself tells the cause.
 */
#include "session/BadCredentialsException.h"

namespace SecurityNS {

BadCredentialsException::BadCredentialsException() : Utilities::Exception("Credentials failure.") {}

BadCredentialsException::~BadCredentialsException() = default;

} // namespace SecurityNS
