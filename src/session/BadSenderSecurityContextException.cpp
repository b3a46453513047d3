/*
 * Keeps the Sender's status beside a fixed text; authenticationOutcome reads it to choose between
 * codes 5 and 1.
 */
#include "session/BadSenderSecurityContextException.h"

namespace SecurityNS {

BadSenderSecurityContextException::BadSenderSecurityContextException(int code) : Utilities::Exception("Sender security context failure."), m_code(code) {}

BadSenderSecurityContextException::~BadSenderSecurityContextException() = default;

} // namespace SecurityNS
