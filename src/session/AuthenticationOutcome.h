#pragma once
// The result code of a failed authentication, from the exception that ended
// it (AuthenticationRunner's codes): a bad context status 10 (the Sender's
// management console is enabled) gives 5, other statuses 1; a cancelled prompt
// 7; not authenticated 8; not authorised 9 with the Sender's status as the
// reason; a failed host lookup 10; a connect time-out 11; an Ice failure 10
// when the host is empty (nothing to look up), else 1; anything else 1.
//
//   try { ... } catch (...) { result = authenticationOutcome(std::current_exception(), host); }
#include "session/AuthenticationRunner.h"

#include <exception>
#include <string>

namespace Receiver {

AuthenticationResult authenticationOutcome(std::exception_ptr failure, const std::string& host);

} // namespace Receiver
