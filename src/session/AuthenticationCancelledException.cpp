/*
 * Passes its fixed text to Utilities::Exception; authenticationOutcome turns the type into result
 * code 7.
 */
#include "session/AuthenticationCancelledException.h"

namespace SecurityNS {

AuthenticationCancelledException::AuthenticationCancelledException() : Utilities::Exception("Authentication cancelled.") {}

AuthenticationCancelledException::~AuthenticationCancelledException() = default;

} // namespace SecurityNS
