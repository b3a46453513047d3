/*
 * Gives the base Exception its fixed text, so code that throws supplies none.
 */
#include "app/AuthenticatorNotFoundException.h"

namespace Utilities {

AuthenticatorNotFoundException::AuthenticatorNotFoundException() : Exception("Authenticator not found.") {}

AuthenticatorNotFoundException::~AuthenticatorNotFoundException() = default;

} // namespace Utilities
